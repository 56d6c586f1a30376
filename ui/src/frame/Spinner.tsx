/** A small turning ring for work in progress. */
export function Spinner({ className }: { className?: string }) {
  return <span className={`spinner${className ? ` ${className}` : ""}`} aria-hidden="true" />;
}
