// The page's first script: the runtime must already be in place, and a slow start keeps the
// first load from completing for a while so that the test can see the window wait. (A file of
// the page's own: the window's content policy runs no inline script but the shell's.)
backend.App.ReportTestLine('early ' + JSON.stringify([typeof window.backend, typeof window.shell]));
const until = Date.now() + 2500;
while (Date.now() < until) {}
