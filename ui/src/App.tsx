// The interface's root. For now a frame with the product's name; the culling and upload views render here.
import { DRAG_REGION_ATTRIBUTE } from "./shell/window";

export function App() {
  const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };
  return (
    <div className="app">
      <header className="toolbar" {...dragRegion}>
        <span className="brand">Pictrail</span>
      </header>
      <main className="app-body" />
    </div>
  );
}
