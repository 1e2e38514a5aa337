// The shell's runtime is in place before this module runs; the buttons keep the handle
// taken now, so a page script that later replaces `shell` cannot redirect them.
const windowShell = globalThis.shell;

export function TitleBar() {
  return (
    <div className="titlebar drag">
      <span className="text-sm dim-80 select-none">Tolvaren Launcher</span>
      <div className="tb-group no-drag">
        <button type="button" className="tb-btn" aria-label="Minimise" onClick={() => windowShell?.MinimiseWindow?.()}>
          —
        </button>
        <button
          type="button"
          className="tb-btn tb-close"
          aria-label="Close"
          onClick={() => windowShell?.QuitLauncher?.()}
        >
          ✕
        </button>
      </div>
    </div>
  );
}
