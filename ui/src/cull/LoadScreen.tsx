// The screen while a folder opens: the logo in a turning ring and a line that moves on every 1.5 s.
import { useEffect, useState } from "react";

import { LOAD_LINE_MS, loadLines } from "./labels";
import "./screens.css";

export function LoadScreen({ name }: { name: string }) {
  const lines = loadLines(name);
  const [line, setLine] = useState(0);
  const last = lines.length - 1;

  useEffect(() => {
    if (line >= last) return;
    const timer = setTimeout(() => setLine((n) => Math.min(n + 1, last)), LOAD_LINE_MS);
    return () => clearTimeout(timer);
  }, [line, last]);

  return (
    <div className="load-screen" role="status" aria-live="polite">
      <div className="load-mark">
        <span className="load-ring" aria-hidden="true" />
        <img src="/logo.png" alt="" draggable={false} />
      </div>
      {/* A new element per line, so that each one enters with its own animation. */}
      <p key={line} className="load-text">
        {lines[line]}
      </p>
      <p className="load-hint">Photos stay on your machine.</p>
    </div>
  );
}
