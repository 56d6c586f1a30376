// The frame in the real application: what only the real engine and a real window show. The font in use,
// the colours of both themes, the toolbar's compaction at each width, tooltips at the window's edges, and
// the window buttons under a window manager. One launch serves every check; the window buttons come last,
// since Close ends the application.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { test } from "node:test";

import {
  call,
  freshDataHome,
  inPage,
  launch,
  pastTheTour,
  readPng,
  screenshot,
  settled,
  shown,
  until,
  useWindowManager,
} from "./harness.mjs";

useWindowManager();


/** Reloads the page with these local-storage entries (past the welcome tour), once it has drawn its toolbar. */
async function reload(driver, stored) {
  await inPage(driver, (stored) => {
    localStorage.clear();
    localStorage.setItem("pictrail.onboarded", "1");
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  }, stored);
  await driver.navigate().refresh();
  await until(async () => (await inPage(driver, () => document.querySelector(".toolbar") !== null)).value, 10000, "the toolbar");
}

const colours = (driver) =>
  inPage(driver, () => {
    const style = getComputedStyle(document.body);
    return [style.backgroundColor, style.color, getComputedStyle(document.documentElement).colorScheme];
  });

test("the frame", async (t) => {
  const session = await launch();
  const { driver } = session;
  t.after(() => session.close().catch(() => {})); // Close below ends the application first
  await shown(driver);
  await pastTheTour(driver);

  await t.test("the page's own typeface is loaded and used, not the fallback", async () => {
    const { value } = await inPage(driver, async () => {
      await document.fonts.ready;
      const faces = [...document.fonts].filter((face) => face.family.replace(/"/g, "") === "Manrope");
      const width = (family) => {
        const span = document.createElement("span");
        span.style.font = `600 40px ${family}`;
        span.textContent = "Cull fast, keep the taste";
        document.body.appendChild(span);
        const w = span.getBoundingClientRect().width;
        span.remove();
        return w;
      };
      return {
        statuses: faces.map((face) => face.status),
        check: document.fonts.check("13px Manrope"),
        body: getComputedStyle(document.body).fontFamily,
        differs: Math.abs(width("Manrope, monospace") - width("monospace")) > 20,
      };
    });
    assert.deepEqual(value.statuses, ["loaded"]);
    assert.equal(value.check, true);
    assert.match(value.body, /^Manrope,/);
    assert.equal(value.differs, true);
  });

  await t.test("light and dark take their tokens; light is the default", async () => {
    const cases = [
      [{}, ["rgb(245, 245, 247)", "rgb(17, 19, 39)", "light"], "frame-light"],
      [{ "pictrail.theme": "dark" }, ["rgb(21, 21, 23)", "rgb(241, 241, 243)", "dark"], "frame-dark"],
      [{ "pictrail.theme": "light" }, ["rgb(245, 245, 247)", "rgb(17, 19, 39)", "light"], null],
    ];
    for (const [stored, expected, shot] of cases) {
      await reload(driver, stored);
      assert.deepEqual(await colours(driver), { value: expected }, JSON.stringify(stored));
      if (shot) {
        // A tooltip in the picture, so that a person sees the overlays of each theme too.
        const button = await driver.findElement({ css: ".toolbar-end button[data-tip]" });
        await driver.actions().move({ x: 0, y: 0, origin: button }).perform();
        await until(async () => (await inPage(driver, async () => {
          const tip = document.querySelector(".tip");
          if (!tip || getComputedStyle(tip).visibility !== "visible") return false;
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          return true;
        })).value, 10000, "the tip");
        await settled(driver);
        await screenshot(driver, shot);
        await driver.actions().move({ x: 5, y: 400 }).perform(); // away again, for the next reload
      }
    }
  });

  await t.test("the toolbar compacts step by step as it narrows, for short and long labels", async () => {
    await reload(driver, {});
    // Content of the kind the culling view puts into the slots: filter tabs with counts (data-fit) in the
    // centre, buttons with long, short and optional labels at the end.
    const fill = (long) =>
      inPage(driver, (long) => {
        const center = document.querySelector(".toolbar-center");
        const end = document.querySelector(".toolbar-end");
        document.querySelectorAll("[data-test-fill]").forEach((e) => e.remove());
        const tabs = document.createElement("div");
        tabs.className = "seg filters";
        tabs.setAttribute("data-fit", "");
        tabs.setAttribute("data-test-fill", "");
        tabs.innerHTML = ["All", "Flagged", "Keepers", "Rejects"]
          .map((label, i) => `<button role="tab">${label} <span class="n">${(i + 1) * 1234}</span></button>`)
          .join("");
        center.appendChild(tabs);
        const labels = long
          ? [["Analysing 1,204/4,800", "1,204/4,800"], ["Send 1,512 keepers", "Send 1,512"]]
          : [["Suggest throwaways", "Suggest"], ["Send 3 keepers", "Send 3"]];
        for (const [full, short] of labels.reverse()) {
          const button = document.createElement("button");
          button.className = "btn btn-secondary";
          button.setAttribute("data-test-fill", "");
          button.innerHTML = `<svg width="16" height="16"></svg><span class="label-opt-lg label-opt">${full}</span><span class="label-short label-opt">${short}</span>`;
          end.prepend(button);
        }
      }, long);
    const levelAt = async (width) => {
      // Fitting runs when the toolbar's size changes, in the next rendering update: wait for two frames.
      const { value } = await inPage(driver, async (width) => {
        document.getElementById("root").style.width = `${width}px`;
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const bar = document.querySelector(".toolbar");
        return [Number(bar.getAttribute("data-compact")), Math.round(bar.getBoundingClientRect().width)];
      }, width);
      assert.equal(value[1], width);
      return value[0];
    };
    const overflowing = () =>
      inPage(driver, () => {
        const bar = document.querySelector(".toolbar");
        const fits = [...bar.querySelectorAll("[data-fit]")].every((e) => e.scrollWidth - e.clientWidth <= 1);
        const slots = [...bar.children].every((slot) => {
          const boxes = [...slot.children].map((c) => c.getBoundingClientRect()).filter((b) => b.width || b.height);
          if (!boxes.length) return true;
          return Math.max(...boxes.map((b) => b.right)) - Math.min(...boxes.map((b) => b.left)) - slot.clientWidth <= 1;
        });
        return !(fits && slots && bar.scrollWidth - bar.clientWidth <= 1);
      });
    const widths = [2400, 1600, 1240, 1180, 1000, 900, 760];
    const levels = {};
    for (const long of [false, true]) {
      await fill(long);
      levels[long ? "long" : "short"] = [];
      for (const width of widths) {
        const level = await levelAt(width);
        levels[long ? "long" : "short"].push(level);
        if (level < 5) assert.deepEqual(await overflowing(), { value: false }, `overflow at ${width} px, level ${level}`);
        if (width === 1000) await screenshot(driver, `toolbar-${long ? "long" : "short"}-1000`);
      }
      // Wide again: the labels come back.
      assert.equal(await levelAt(2400), levels[long ? "long" : "short"][0]);
    }
    for (const [name, seen] of Object.entries(levels)) {
      for (let i = 1; i < seen.length; i++) assert.ok(seen[i] >= seen[i - 1], `${name}: ${seen.join(", ")}`);
      assert.equal(seen[0], 0, `${name} at 2400 px`);
      assert.ok(seen[seen.length - 1] >= 3, `${name} at 760 px: ${seen.join(", ")}`);
    }
    for (let i = 0; i < widths.length; i++) assert.ok(levels.long[i] >= levels.short[i], JSON.stringify(levels));
    assert.ok(levels.long.some((level, i) => level > levels.short[i]), JSON.stringify(levels));

    // What the levels show: everything when wide, neither long labels nor counts when narrow.
    const visible = () =>
      inPage(driver, () => {
        const count = (selector) => [...document.querySelectorAll(selector)].filter((e) => e.getClientRects().length).length;
        return [count(".toolbar .label-opt-lg"), count(".toolbar .label-short"), count(".toolbar .seg .n")];
      });
    await levelAt(2400);
    assert.deepEqual(await visible(), { value: [2, 0, 4] });
    await levelAt(760);
    assert.deepEqual(await visible(), { value: [0, 0, 0] });
    await inPage(driver, () => {
      document.querySelectorAll("[data-test-fill]").forEach((e) => e.remove());
      document.getElementById("root").style.width = "";
    });
  });

  await t.test("tooltips stay 8 px inside the window and go above near its bottom", async () => {
    const place = async (css) =>
      (await inPage(driver, (css) => {
        document.querySelector("#tip-probe")?.remove();
        const button = document.createElement("button");
        button.id = "tip-probe";
        button.textContent = "?";
        button.setAttribute("data-tip", "A tip long enough to reach past the edge of the window");
        button.setAttribute("data-kbd", "Z");
        button.style.cssText = `position:fixed;width:24px;height:24px;z-index:5;${css}`;
        document.body.appendChild(button);
        const r = button.getBoundingClientRect();
        return { left: r.left, top: r.top, bottom: r.bottom, width: innerWidth, height: innerHeight };
      }, css)).value;
    const tipBox = async () => {
      const { value } = await until(async () => {
        const read = await inPage(driver, () => {
          const tip = document.querySelector(".tip");
          if (!tip || getComputedStyle(tip).visibility !== "visible") return null;
          const r = tip.getBoundingClientRect();
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, above: tip.classList.contains("is-above"), text: tip.textContent };
        });
        return read.value ? read : null;
      }, 5000, "the tip");
      return value;
    };
    const hover = async () => {
      const probe = await driver.findElement({ css: "#tip-probe" });
      await driver.actions().move({ x: 0, y: 0, origin: probe }).perform();
    };

    const left = await place("left:0;top:200px");
    await hover();
    const atLeft = await tipBox();
    assert.equal(Math.round(atLeft.left), 8);
    assert.equal(atLeft.above, false);
    assert.ok(atLeft.top >= left.bottom, JSON.stringify(atLeft));
    assert.equal(atLeft.text, "A tip long enough to reach past the edge of the windowZ");

    const corner = await place("right:0;bottom:0");
    await hover();
    const atCorner = await tipBox();
    assert.equal(atCorner.above, true);
    assert.equal(Math.round(corner.width - atCorner.right), 8);
    assert.ok(atCorner.bottom <= corner.top, JSON.stringify(atCorner));

    await driver.actions().sendKeys("a").perform(); // a key hides it
    await until(async () => (await inPage(driver, () => document.querySelector(".tip") === null)).value, 5000, "no tip");
    await inPage(driver, () => document.querySelector("#tip-probe")?.remove());
  });

  await t.test("with the system theme the page follows the desktop's setting while it runs", async () => {
    const desktop = (value) =>
      execFileSync("gsettings", ["set", "org.gnome.desktop.interface", "color-scheme", value], { env: session.env });
    desktop("prefer-light");
    await reload(driver, { "pictrail.theme": "system" });
    const scheme = async () =>
      (await inPage(driver, () => [matchMedia("(prefers-color-scheme: dark)").matches, getComputedStyle(document.body).backgroundColor])).value;
    assert.deepEqual(await scheme(), [false, "rgb(245, 245, 247)"]);
    assert.equal((await inPage(driver, () => document.documentElement.hasAttribute("data-theme"))).value, false);
    desktop("prefer-dark");
    await until(async () => (await scheme())[1] === "rgb(21, 21, 23)", 10000, "the dark page");
    assert.deepEqual(await scheme(), [true, "rgb(21, 21, 23)"]);
    await screenshot(driver, "frame-system-dark");
    desktop("default");
    await until(async () => (await scheme())[0] === false, 10000, "the light page again");
    assert.deepEqual(await colours(driver), { value: ["rgb(245, 245, 247)", "rgb(17, 19, 39)", "light dark"] });
  });

  await t.test("the page's policy lets the page, its font and previews load, and nothing reach another host", async () => {
    const generator = process.env.PICTRAIL_FIXTURE_GEN;
    assert.ok(generator, "PICTRAIL_FIXTURE_GEN names the fixture generator");
    const folder = join(freshDataHome(), "shoot");
    mkdirSync(folder);
    execFileSync(generator, ["jpeg", join(folder, "IMG_1.jpg"), "--size", "900x600", "--seed", "3", "--no-date"]);
    const opened = await call(driver, "cull_open_folder", { path: folder });
    assert.ok(opened.value, JSON.stringify(opened));

    let reached = 0;
    const server = createServer((request, response) => {
      reached++;
      response.writeHead(200, { "Access-Control-Allow-Origin": "*", "Content-Type": "image/gif" });
      response.end();
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    t.after(() => server.close());
    const elsewhere = `http://127.0.0.1:${server.address().port}`;

    await reload(driver, {});
    const { value } = await inPage(driver, async (elsewhere, thumb) => {
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      const image = (src) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => resolve("blocked");
        img.src = src;
      });
      const outcome = async (fn) => {
        try {
          return String(await fn());
        } catch {
          return "blocked";
        }
      };
      const socket = () => new Promise((resolve) => {
        try {
          const ws = new WebSocket(elsewhere.replace("http", "ws"));
          ws.onopen = () => resolve("open");
          ws.onerror = () => resolve("blocked");
        } catch {
          resolve("blocked");
        }
      });
      const injected = await new Promise((resolve) => {
        // An inline script that got into the page would not run.
        window.__injected = "no";
        const script = document.createElement("script");
        script.textContent = "window.__injected = 'ran'";
        document.head.appendChild(script);
        setTimeout(() => resolve(window.__injected), 100);
      });
      const results = {
        preview: String(await image(thumb)),
        ownFile: await outcome(async () => (await fetch("/manrope.woff2")).status),
        image: await image(`${elsewhere}/pixel.gif`),
        fetch: await outcome(async () => (await fetch(`${elsewhere}/steal?key=k`)).status),
        // A beacon is only queued here; whether it left shows at the other host (below).
        beacon: await outcome(() => (navigator.sendBeacon(`${elsewhere}/beacon`, "k"), "queued")),
        socket: await socket(),
        injected,
        font: [...document.fonts].filter((f) => f.family.replace(/"/g, "") === "Manrope").map((f) => f.status).join(),
      };
      await new Promise((resolve) => setTimeout(resolve, 300)); // violations are reported after the fact
      return { results, violations: [...new Set(violations)].sort() };
    }, elsewhere, opened.value[0].thumbUrl);
    assert.deepEqual(value.results, {
      preview: "256", // the thumbnail, long edge 256
      ownFile: "200",
      image: "blocked",
      fetch: "blocked",
      beacon: "queued",
      socket: "blocked",
      injected: "no",
      font: "loaded",
    });
    assert.ok(value.violations.includes("img-src") && value.violations.includes("connect-src"), value.violations.join());
    assert.equal(reached, 0, "no request reached the other host");
    const policy = await inPage(driver, async () => (await fetch("/index.html")).headers.get("content-security-policy"));
    assert.match(policy.value, /script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='; /);
    assert.doesNotMatch(policy.value, /unsafe-inline/);
  });

  await t.test("the window's edge: a line in the theme's border colour, light and dark", async () => {
    // No compositor runs here, so the window has no shadow: the page's edge line is all there is.
    for (const theme of ["light", "dark"]) {
      await reload(driver, { "pictrail.theme": theme });
      await until(async () => (await inPage(driver, () => document.documentElement.hasAttribute("data-window-edge"))).value,
        5000, "the edge");
      const { value: border } = await inPage(driver, () => getComputedStyle(document.documentElement, "::after").borderTopColor);
      const [r, g, b, alpha = 1] = border.match(/[\d.]+/g).map(Number);
      await settled(driver);
      const png = readPng(readFileSync(await screenshot(driver, `frame-edge-${theme}`)));
      const { width, height } = png;
      // Each side's outermost pixel is the border colour over what the page draws just inside it.
      const sides = [
        [[0, height >> 1], [1, height >> 1]],
        [[width - 1, height >> 1], [width - 2, height >> 1]],
        [[width >> 1, 0], [width >> 1, 1]],
        [[width >> 1, height - 1], [width >> 1, height - 2]],
      ];
      for (const [[x, y], [ix, iy]] of sides) {
        const edge = png.at(x, y);
        const inside = png.at(ix, iy);
        const expected = [r, g, b].map((c, i) => c * alpha + inside[i] * (1 - alpha));
        const off = Math.max(...expected.map((c, i) => Math.abs(c - edge[i])));
        assert.ok(off <= 3, `${theme} edge at ${x},${y}: ${edge.slice(0, 3)} for ${expected.map(Math.round)} (line ${border})`);
        assert.notDeepEqual(edge.slice(0, 3), inside.slice(0, 3), `${theme} edge at ${x},${y} stands out`);
      }
    }
  });

  await t.test("the window's own buttons minimise, maximise and restore, and close", async () => {
    const names = await inPage(driver, () => [...document.querySelectorAll(".mode-host:not(.is-hidden) .toolbar.is-win .win-btn")].map((b) => b.getAttribute("aria-label")));
    assert.deepEqual(names, { value: ["Minimize", "Maximize", "Close"] });
    const button = (name) => driver.findElement({ css: `.mode-host:not(.is-hidden) .win-btn[aria-label="${name}"]` });
    const state = async () => (await call(driver, "window:is_maximized")).value;

    await (await button("Maximize")).click();
    await until(state, 5000, "the maximised window");
    // The middle button follows: it reads the state again after the resize.
    await until(async () => (await inPage(driver, () => document.querySelectorAll('.mode-host:not(.is-hidden) .win-btn[aria-label="Restore"]').length)).value === 1, 5000, "Restore");
    // A maximised window has no edge to show.
    await until(async () => !(await inPage(driver, () => document.documentElement.hasAttribute("data-window-edge"))).value, 5000, "no edge");
    await screenshot(driver, "frame-maximised");
    await (await button("Restore")).click();
    await until(async () => !(await state()), 5000, "the restored window");
    await until(async () => (await inPage(driver, () => document.querySelectorAll('.mode-host:not(.is-hidden) .win-btn[aria-label="Maximize"]').length)).value === 1, 5000, "Maximize");
    await until(async () => (await inPage(driver, () => document.documentElement.hasAttribute("data-window-edge"))).value, 5000, "the edge again");

    // Pressed from the page: WebDriver's own click waits for a frame that a minimised window never draws.
    const press = (name) =>
      inPage(driver, (name) => setTimeout(() => document.querySelector(`.mode-host:not(.is-hidden) .win-btn[aria-label="${name}"]`).click(), 0), name);
    await press("Minimize");
    await until(async () => (await call(driver, "window:is_minimized")).value, 5000, "the minimised window");
    await call(driver, "window:show");
    await call(driver, "window:set_focus");
    await until(async () => !(await call(driver, "window:is_minimized")).value, 5000, "the window back");

    // The application may end before the answer to this very call is back.
    await press("Close").catch(() => {});
    await until(async () => {
      try {
        await driver.getTitle();
        return false;
      } catch {
        return true; // the application has ended, and the session with it
      }
    }, 10000, "the application's end");
  });
});
