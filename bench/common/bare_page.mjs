// The bare page: the floor of the cull view's page goals. In the application's own window, beside the page
// (whose root is hidden meanwhile), it does only what the cull view must: a display preview fitted to the
// viewer's box and a strip of 24 thumbnails from the "preview" scheme; on a key it swaps the display
// preview for the next one, decoded ahead, and moves a highlight in the strip. No React, no store, no
// toolbar: plain elements placed where the cull view's viewer and strip lie, and one key listener. While it
// shows, the cull view is kept laid out but not drawn (its scroll positions and sizes stay as they were).
//
// Installed through the driver into the running page, it reaches the native side through the shell's
// bridge as the page does. Its keys are taken on the window in the capturing phase and stopped there, so
// the cull view, hidden, sees none of them.
import { inPage } from "../../tests/e2e/harness.mjs";

/** The marks of the bare page's timeline. */
export const BARE = {
  keyToPaint: "bare:key-to-paint",
  /** The bare cursor moved; detail: the display preview's address. */
  cursor: "bare:cursor",
};

async function value(promise) {
  const result = await promise;
  if (!result || !("value" in result)) throw new Error(`bare page: ${JSON.stringify(result)}`);
  return result.value;
}

/**
 * Installs the bare page over the cull view, which must show an open folder: the bare viewer and strip
 * take the boxes of the view's own. It starts hidden.
 */
export const installBarePage = (driver) =>
  value(
    inPage(driver, () => {
      if (window.__bare) return true;
      const viewerBox = document.querySelector(".viewer").getBoundingClientRect();
      const stripBox = document.querySelector(".strip-wrap").getBoundingClientRect();
      const thumbHeight = stripBox.height - 30;
      const root = document.getElementById("root");
      // The viewer's stage: 28 px of space at the sides, 46 px above and below.
      const area = { left: viewerBox.left + 28, top: viewerBox.top + 46, width: viewerBox.width - 56, height: viewerBox.height - 92 };

      const place = (element, box) =>
        Object.assign(element.style, {
          position: "fixed",
          left: `${box.left}px`,
          top: `${box.top}px`,
          width: `${box.width}px`,
          height: `${box.height}px`,
        });
      const host = document.createElement("div");
      host.hidden = true;
      Object.assign(host.style, { position: "fixed", inset: "0", background: "#1b1b1d" });
      const stage = host.appendChild(document.createElement("div"));
      place(stage, area);
      const film = host.appendChild(document.createElement("div"));
      place(film, stripBox);
      Object.assign(film.style, { display: "flex", alignItems: "center", gap: "6px", paddingLeft: "14px", overflow: "hidden" });
      document.body.appendChild(host);

      let photos = [];
      let cursor = 0;
      let run = 0; // each showing asks for addresses of its own, new to the web view
      let shown = null;
      const ahead = new Map(); // photo index -> image element, loading or decoded
      const AHEAD = 8;
      let thumbs = [];

      const address = (url) => `${url}&bare=${run}`;
      const afterPaint = (fn) =>
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            channel.port1.close();
            fn();
          };
          channel.port2.postMessage(null);
        });
      const nextPaint = () => new Promise((resolve) => afterPaint(resolve));
      const decoded = (img) => img.decode().then(() => true, () => false);

      function fit(img) {
        const aspect = img.naturalWidth > 0 ? img.naturalWidth / img.naturalHeight : photos[img.index]?.aspect || 1.5;
        const width = Math.min(area.width, area.height * aspect);
        const height = width / aspect;
        Object.assign(img.style, {
          position: "absolute",
          left: `${(area.width - width) / 2}px`,
          top: `${(area.height - height) / 2}px`,
          width: `${width}px`,
          height: `${height}px`,
        });
      }

      function load(index) {
        let img = ahead.get(index);
        if (img || !photos[index]) return img;
        img = new Image();
        img.index = index;
        img.decoding = "async";
        img.src = address(photos[index].displayUrl);
        img.ready = decoded(img).then((ok) => (fit(img), ok));
        ahead.set(index, img);
        return img;
      }

      /** Shows the display preview of photo `index` and the strip's highlight there; the next ones load. */
      function show(index) {
        const img = load(index);
        fit(img);
        if (shown) shown.remove();
        stage.appendChild(img);
        shown = img;
        ahead.delete(index);
        thumbs[cursor % thumbs.length]?.style.setProperty("outline", "none");
        cursor = index;
        thumbs[cursor % thumbs.length]?.style.setProperty("outline", "2px solid #4c8dff");
        performance.mark("bare:cursor", { detail: img.src });
        for (let i = index + 1; i <= index + AHEAD; i++) load(i);
        return img;
      }

      window.addEventListener(
        "keydown",
        (event) => {
          if (host.hidden) return;
          event.stopImmediatePropagation();
          event.preventDefault();
          if (!photos.length) return;
          const step = event.key === "ArrowLeft" ? -1 : 1;
          const index = Math.min(photos.length - 1, Math.max(0, cursor + step));
          const img = show(index);
          const start = event.timeStamp;
          afterPaint(() =>
            performance.measure("bare:key-to-paint", {
              start,
              end: performance.now(),
              detail: { decoded: img.complete && img.naturalWidth > 0 },
            }),
          );
        },
        true,
      );

      /**
       * Shows the first photo's display preview and the first 24 thumbnails at new addresses, and resolves
       * once they are loaded, decoded and painted: the time from the call, and the thumbnails shown.
       */
      async function showFirst() {
        const start = performance.now();
        run++;
        ahead.clear();
        shown?.remove();
        shown = null;
        film.replaceChildren();
        thumbs = photos.slice(0, 24).map((photo) => {
          const img = document.createElement("img");
          img.decoding = "async";
          img.src = address(photo.thumbUrl);
          Object.assign(img.style, { flex: "none", height: `${thumbHeight}px`, width: `${thumbHeight * (photo.aspect || 1.5)}px`, objectFit: "cover" });
          return film.appendChild(img);
        });
        const first = load(0);
        await Promise.all([first.ready, ...thumbs.map(decoded)]);
        show(0);
        await nextPaint();
        return { ms: performance.now() - start, thumbnails: thumbs.filter((img) => img.naturalWidth > 0).length };
      }

      window.__bare = {
        /** Shows the bare page over the cull view, or takes it away. */
        visible(on) {
          host.hidden = !on;
          root.style.visibility = on ? "hidden" : "";
        },
        /**
         * Opens the folder as the cull view does (the folder dialog, then the listing through the bridge)
         * and shows its first frame: the listing's time and the whole time, from the call.
         */
        async open() {
          const start = performance.now();
          const path = await window.__PICTRAIL__.invoke("dialog:open", { directory: true, multiple: false, title: "Choose a shoot folder" });
          photos = await window.__PICTRAIL__.invoke("cull_open_folder", { path });
          const listed = performance.now() - start;
          const first = await showFirst();
          return { listMs: listed, ms: performance.now() - start, count: photos.length, thumbnails: first.thumbnails };
        },
        /** The first frame of the open folder again, at new addresses: the previews are ready natively. */
        showFirst,
        /** Moves the bare cursor to the start and lets the display previews ahead of it load. */
        async rewind() {
          if (!photos.length) throw new Error("the bare page has no folder open");
          run++;
          ahead.clear();
          shown?.remove();
          shown = null;
          show(0);
          await Promise.all([...ahead.values()].map((img) => img.ready));
          return true;
        },
        /** Waits until the display previews ahead of the cursor are decoded. */
        settle: () => Promise.all([...ahead.values()].map((img) => img.ready)).then(() => true),
        /** The element shown and whether its picture is decoded. */
        current: () => shown,
      };
      return true;
    }),
  );

/** Shows the bare page (true) or the cull view (false). */
export const showBare = (driver, on) => value(inPage(driver, (on) => (window.__bare.visible(on), true), on));

/** The bare page opens the folder through the dialog's test hook and shows its first frame. */
export const bareOpen = (driver) => value(inPage(driver, () => window.__bare.open()));

/** The bare page shows the open folder's first frame again, its previews rendered natively already. */
export const bareShowFirst = (driver) => value(inPage(driver, () => window.__bare.showFirst()));

export const bareRewind = (driver) => value(inPage(driver, () => window.__bare.rewind()));
export const bareSettle = (driver) => value(inPage(driver, () => window.__bare.settle()));

/**
 * Steps the bare page with the arrow key at `pace` a second, `count` times, as the cull view's stepping is
 * measured: for each step the number of frames until the display preview shows decoded (1: the first frame
 * after the key), and the page's frame intervals meanwhile.
 */
export const bareStepThrough = (driver, count, pace) =>
  value(
    inPage(
      driver,
      async (count, pace) => {
        const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
        const watch = async (img, at) => {
          for (let frames = 1; ; frames++) {
            const time = await nextFrame();
            if (window.__bare.current() !== img) return [null, null];
            if (img.complete && img.naturalWidth > 0) return [time - at, frames];
          }
        };
        const intervals = [];
        let last = null;
        let running = true;
        const tick = (time) => {
          if (last !== null) intervals.push(time - last);
          last = time;
          if (running) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
        const watches = [];
        const start = performance.now();
        for (let i = 0; i < count; i++) {
          const due = start + (i + 1) * (1000 / pace);
          await new Promise((resolve) => setTimeout(resolve, Math.max(0, due - performance.now())));
          const at = performance.now();
          window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true, cancelable: true }));
          watches.push(watch(window.__bare.current(), at));
        }
        const steps = await Promise.all(watches);
        running = false;
        return { steps, intervals };
      },
      count,
      pace,
    ),
  );
