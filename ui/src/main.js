import { createApp } from 'vue';
import PrimeVue from 'primevue/config';
import ToastService from 'primevue/toastservice';
import Aura from '@primeuix/themes/aura';
import { definePreset } from '@primeuix/themes';
import App from './App.vue';
import './styles/theme.css';
import 'primeicons/primeicons.css';
import '@fontsource/jetbrains-mono/400.css';
import '@fontsource/jetbrains-mono/700.css';
import { isTestMode } from './bridge/invoke.js';
import { keepWrittenStyleSheets } from './primevueStyleSheets.js';
import { leaveBodyScrollAlone } from './primevueModalScroll.js';
import { openSubmenusOnClick } from './primevueSubmenus.js';
import { disableTextAssistance, loadStartupPreferences, detectTestMode } from './bootstrap.js';

disableTextAssistance();
await Promise.allSettled([loadStartupPreferences(), detectTestMode()]);

// In the light scheme the stock primary (emerald 500) gives text buttons, links and white labels on
// filled buttons a contrast of 2.5 to white; one shade darker per state reads at 5.5.
const preset = definePreset(Aura, {
  semantic: {
    colorScheme: {
      light: { primary: { color: '{primary.700}', contrastColor: '#ffffff', hoverColor: '{primary.800}', activeColor: '{primary.900}' } },
    },
  },
});

// Dialogs come and go without animation: a leaving dialog waits for the page's animation frames,
// which a busy page does not get for seconds, and it stays on screen over what it opened meanwhile.
const pt = { dialog: { transition: { css: false } } };

const app = createApp(App);
app.use(PrimeVue, { theme: { preset, options: { darkModeSelector: '.dark-mode' } }, pt });
keepWrittenStyleSheets();
leaveBodyScrollAlone();
openSubmenusOnClick();
app.use(ToastService);

if (isTestMode()) {
  window.__quorvaneErrors = [];
  app.config.errorHandler = (err, _instance, info) => {
    window.__quorvaneErrors.push({
      info,
      message: err instanceof Error ? err.message : String(err),
      stack: err instanceof Error ? err.stack : undefined,
    });
  };
}

app.mount('#app');

if (isTestMode()) {
  import('./testing/quorvaneTestApi.js').then((m) => m.installQuorvaneTestApi()).catch(() => {});
}
