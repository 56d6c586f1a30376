// The page's local storage survives a restart of the application.
import assert from "node:assert/strict";
import { test } from "node:test";

import { freshDataHome, inPage, launch } from "./harness.mjs";

test("local storage survives a restart", async () => {
  const dataHome = freshDataHome();
  const first = await launch({ dataHome });
  try {
    await inPage(first.driver, () => {
      localStorage.setItem("pictrail.theme", "dark");
      localStorage.setItem("pictrail.folder", "/home/me/Incoming photos");
    });
  } finally {
    await first.close();
  }

  const second = await launch({ dataHome });
  try {
    const seen = await inPage(second.driver, () => [
      localStorage.getItem("pictrail.theme"),
      localStorage.getItem("pictrail.folder"),
      document.documentElement.getAttribute("data-theme"), // applied before the first paint
    ]);
    assert.deepEqual(seen, { value: ["dark", "/home/me/Incoming photos", "dark"] });
  } finally {
    await second.close();
  }
});
