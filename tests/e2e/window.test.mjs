// What GTK rather than the page handles on the undecorated window, driven with the real pointer: files
// dragged from outside reach the page with their paths, the edges resize the window, and a drag region
// moves it.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { freshDataHome, inPage, launch, pointer, until, useOwnDisplay } from "./harness.mjs";

useOwnDisplay();

test("the window's own input", async (t) => {
  const session = await launch();
  const { driver } = session;
  t.after(() => session.close());
  await until(async () => (await inPage(driver, () => window.__pictrailBoot ?? null)).value === "shown", 10000,
    "the page's show");
  const rect = () => driver.manage().window().getRect();

  await t.test("dropped files reach the page with their real paths", async () => {
    const folder = join(freshDataHome(), "Wedding 2024");
    const photo = join(folder, "été 1.jpg");
    mkdirSync(folder, { recursive: true });
    writeFileSync(photo, "x");
    await inPage(driver, async () => {
      window.__drops = [];
      for (const name of ["shell:drag-enter", "shell:drag-over", "shell:drag-drop", "shell:drag-leave"]) {
        await window.__PICTRAIL__.listen(name, (e) => window.__drops.push([e.event.slice(11), e.payload?.paths ?? null]));
      }
    });
    const { x, y } = await rect();
    const take = async (last) => {
      const drops = await until(async () => {
        const { value } = await inPage(driver, () => window.__drops);
        return value.length && value[value.length - 1][0] === last ? value : null;
      }, 5000, `a drag ending in ${last}`);
      await inPage(driver, () => { window.__drops = []; });
      return drops.filter(([kind]) => kind !== "over");
    };

    await pointer("drop", x + 600, y + 400, folder, photo);
    assert.deepEqual(await take("drop"), [["enter", [folder, photo]], ["drop", [folder, photo]]]);
    assert.equal(await driver.getCurrentUrl(), "app://localhost/index.html"); // no navigation to the file

    await pointer("leave", x + 600, y + 400, folder);
    assert.deepEqual(await take("leave"), [["enter", [folder]], ["leave", null]]);
  });

  await t.test("the right edge resizes the window, and the page hears of it", async () => {
    await inPage(driver, async () => {
      window.__sizes = [];
      await window.__PICTRAIL__.listen("shell:resized", (e) => window.__sizes.push(e.payload));
    });
    const before = await rect();
    const edgeX = before.x + before.width - 2;
    const middleY = before.y + Math.round(before.height / 2);
    await pointer("press-drag", edgeX, middleY, edgeX + 150, middleY);
    const after = await until(async () => {
      const now = await rect();
      return now.width > before.width ? now : null;
    }, 5000, "the wider window");
    assert.ok(after.width >= before.width + 100, `width ${before.width} -> ${after.width}`);
    assert.equal(after.height, before.height);
    const sizes = await until(async () => {
      const { value } = await inPage(driver, () => window.__sizes);
      return value.some((size) => size.width === after.width) ? value : null;
    }, 5000, "the resize event");
    assert.ok(sizes.every((size) => size.height === after.height));
  });

  await t.test("a drag region moves the window", async () => {
    await inPage(driver, () => {
      const bar = document.createElement("div");
      bar.setAttribute("data-drag-region", "");
      // Above all the page draws (the welcome tour of a first run covers the window).
      bar.style.cssText = "position:fixed;left:200px;top:200px;width:300px;height:60px;z-index:2147483647";
      document.body.appendChild(bar);
    });
    const before = await rect();
    await pointer("press-drag", before.x + 350, before.y + 230, before.x + 470, before.y + 310);
    const after = await until(async () => {
      const now = await rect();
      return now.x > before.x && now.y > before.y ? now : null;
    }, 5000, "the moved window");
    assert.equal(after.width, before.width);
  });
});
