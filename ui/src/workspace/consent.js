// Consent to run the shell commands of workspaces, for the page's life: a trusted command runs
// every time, a command allowed once runs one time.
export function createConsent() {
  const trusted = new Set();
  const allowedOnce = new Set();
  return {
    hasConsent: (command) => trusted.has(command) || allowedOnce.has(command),
    // True when the command may run now; an allowance for one run is used up.
    consumeConsent(command) {
      if (trusted.has(command)) return true;
      return allowedOnce.delete(command);
    },
    recordConsent(command, decision) {
      if (decision === 'trust') {
        trusted.add(command);
        allowedOnce.delete(command);
      } else if (decision === 'allowOnce' && !trusted.has(command)) {
        allowedOnce.add(command);
      }
    },
  };
}
