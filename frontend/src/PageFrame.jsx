export function PageFrame({ children }) {
  return (
    <div className="page-frame">
      <div className="page-frame-inner">
        <div className="skin-panel">{children}</div>
      </div>
    </div>
  );
}
