import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// The build is served from the executable under its own scheme: every reference is relative to
// the page, and images stay files (the page's policy is checked against asset addresses).
export default defineConfig({
  base: './',
  plugins: [vue()],
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    // Plotly's prebuilt bundle is one 4.6 MB chunk, loaded only when the first chart is drawn.
    chunkSizeWarningLimit: 5000,
    rollupOptions: {
      output: {
        // The three libraries load as chunks of their own, preloaded by the entry page.
        manualChunks(id) {
          if (id.includes('/node_modules/@primeuix/')) return 'primeuix';
          if (id.includes('/node_modules/primevue/')) return 'primevue';
          if (id.includes('/node_modules/@vue/') || id.includes('/node_modules/vue/')) return 'vue';
          return undefined;
        },
      },
    },
  },
  test: {
    include: ['tests/**/*.test.js'],
    // The limits only catch a test that hangs: mounting themed components and linting take seconds
    // on a busy two-core machine.
    testTimeout: 30_000,
  },
});
