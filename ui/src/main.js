import { createApp } from 'vue';
import PrimeVue from 'primevue/config';
import ToastService from 'primevue/toastservice';
import Aura from '@primeuix/themes/aura';
import App from './App.vue';
import './styles/theme.css';
import 'primeicons/primeicons.css';
import '@fontsource/jetbrains-mono/400.css';
import '@fontsource/jetbrains-mono/700.css';
import { isTestMode } from './bridge/invoke.js';
import { disableTextAssistance, loadStartupPreferences, detectTestMode } from './bootstrap.js';

disableTextAssistance();
await Promise.allSettled([loadStartupPreferences(), detectTestMode()]);

const app = createApp(App);
app.use(PrimeVue, { theme: { preset: Aura, options: { darkModeSelector: '.dark-mode' } } });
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
