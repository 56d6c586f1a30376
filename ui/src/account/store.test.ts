// The account store over the shared fake bridge: key custody, the sign-in attempts, sign-out order.
import { describe, expect, it, vi } from "vitest";

import { isSignInStalled, SIGN_IN_STALL_MS } from "./hooks";
import { DEMO_GALLERIES, SIGN_IN_INCOMPLETE, createAccountStore } from "./store";
import { STORAGE_KEYS, memoryStorage } from "../storage/keys";
import { FakeBridge } from "../test/fakeBridge";

const SERVER = "https://gallery.test";
const galleries = [
  { id: "a", name: "Weddings" },
  { id: "b", name: "Portraits" },
];

function setUp(stored: Record<string, string> = {}) {
  const bridge = new FakeBridge()
    .answer("read_device_key", { key: null, protected: true })
    .answer("keep_device_key", { protected: true })
    .answer("delete_device_key", null)
    .answer("device_status", { label: "Studio PC", gallery: "Weddings" })
    .answer("list_galleries", galleries)
    .answer("sign_out", null);
  const storage = memoryStorage(stored);
  let clock = 1_000;
  const store = createAccountStore({
    invoke: bridge.invokeCommand,
    inShell: true,
    siteOrigin: SERVER,
    now: () => clock,
    storage,
  });
  return { bridge, storage, store, advance: (ms: number) => (clock += ms) };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("loading the kept key", () => {
  it("takes the kept key and refreshes: status first, then the galleries", async () => {
    const { bridge, store } = setUp();
    bridge.answer("read_device_key", { key: "k1", protected: true });
    await store.load();
    expect(store.get()).toMatchObject({ key: "k1", deviceName: "Studio PC", target: "Weddings", galleries, keyRunOnly: false });
    expect(bridge.calls().map((c) => c.cmd)).toEqual(["read_device_key", "device_status", "list_galleries"]);
    expect(bridge.calls("list_galleries")[0]!.args).toEqual({ server: SERVER, key: "k1" });
  });

  it.each([
    ["nothing kept: moved into the store", null, "old", ["keep_device_key"]],
    ["a key already kept wins; the old entry just goes", "kept", "kept", []],
  ])("a legacy key in local storage, %s", async (_, kept, expected, extra) => {
    const { bridge, store, storage } = setUp({ [STORAGE_KEYS.key]: "old" });
    bridge.answer("read_device_key", { key: kept, protected: true });
    await store.load();
    expect(store.get().key).toBe(expected);
    expect(storage.entries()).toEqual({});
    const keepCalls = bridge.calls("keep_device_key");
    expect(keepCalls.map((c) => c.cmd)).toEqual(extra);
    if (keepCalls.length) expect(keepCalls[0]!.args).toEqual({ key: "old" });
  });

  it("leaves a legacy key in place when the store cannot take it, and uses it meanwhile", async () => {
    const { bridge, store, storage } = setUp({ [STORAGE_KEYS.key]: "old" });
    bridge.fail("keep_device_key", "secret service refused");
    await store.load();
    expect(store.get().key).toBe("old");
    expect(storage.entries()).toEqual({ [STORAGE_KEYS.key]: "old" });
  });

  it("knows when the key lasts for this run only", async () => {
    const { bridge, store } = setUp();
    bridge.answer("read_device_key", { key: "k1", protected: false });
    await store.load();
    expect(store.get().keyRunOnly).toBe(true);
  });

  it("loads once", async () => {
    const { bridge, store } = setUp();
    await Promise.all([store.load(), store.load()]);
    expect(bridge.calls("read_device_key")).toHaveLength(1);
  });
});

describe("refresh", () => {
  it("does nothing without a key, and asks for no galleries when the status fails", async () => {
    const { bridge, store } = setUp();
    await store.refresh();
    expect(bridge.calls()).toEqual([]);
    bridge.answer("read_device_key", { key: "k1", protected: true }).fail("device_status", "Couldn't reach Pictrail.");
    await store.load();
    expect(bridge.calls().map((c) => c.cmd)).toEqual(["read_device_key", "device_status"]);
    expect(store.get().deviceName).toBe("");
  });

  it("drops an answer that comes back after sign-out", async () => {
    const { bridge, store } = setUp();
    bridge.answer("read_device_key", { key: "k1", protected: true }).hold("device_status");
    const loading = store.load();
    await flush();
    await store.signOut();
    bridge.settle("device_status", { label: "Studio PC", gallery: "Weddings" });
    await loading;
    expect(store.get()).toMatchObject({ key: "", deviceName: "", target: null });
    expect(bridge.calls("list_galleries")).toEqual([]);
  });
});

describe("signIn", () => {
  it("keeps the key, then refreshes; a second click while it runs starts nothing", async () => {
    const { bridge, store } = setUp();
    bridge.hold("sign_in");
    const first = store.signIn();
    expect(store.get()).toMatchObject({ signingIn: true, signingInSince: 1_000 });
    await store.signIn();
    expect(bridge.calls("sign_in")).toEqual([{ cmd: "sign_in", args: { server: SERVER } }]);
    bridge.settle("sign_in", "new-key");
    await first;
    expect(store.get()).toMatchObject({ key: "new-key", signingIn: false, signingInSince: null, deviceName: "Studio PC" });
    expect(bridge.calls().map((c) => c.cmd)).toEqual(["sign_in", "keep_device_key", "device_status", "list_galleries"]);
  });

  it("a cancelled attempt that still completes signs the user in", async () => {
    const { bridge, store } = setUp();
    bridge.hold("sign_in");
    const attempt = store.signIn();
    store.cancelSignIn();
    expect(store.get()).toMatchObject({ signingIn: false, signingInSince: null, key: "" });
    bridge.settle("sign_in", "late-key");
    await attempt;
    expect(store.get()).toMatchObject({ key: "late-key", signingIn: false });
  });

  it("only the latest attempt reports a failure or ends the signing-in state", async () => {
    const { bridge, store, advance } = setUp();
    bridge.hold("sign_in");
    const first = store.signIn();
    store.cancelSignIn();
    advance(5_000);
    const second = store.signIn();
    bridge.reject("sign_in", "Sign-in timed out.");
    await expect(first).resolves.toBeUndefined();
    expect(store.get()).toMatchObject({ signingIn: true, signingInSince: 6_000 });
    bridge.reject("sign_in", "Couldn't open your browser.");
    await expect(second).rejects.toBe("Couldn't open your browser.");
    expect(store.get()).toMatchObject({ signingIn: false, key: "" });
  });

  it("marks a key the secret service could not take", async () => {
    const { bridge, store } = setUp();
    bridge.answer("sign_in", "k").answer("keep_device_key", { protected: false });
    await store.signIn();
    expect(store.get()).toMatchObject({ key: "k", keyRunOnly: true });
  });
});

describe("ensureKey", () => {
  it("fails at once while another sign-in runs", async () => {
    const { bridge, store } = setUp();
    bridge.hold("sign_in");
    void store.signIn();
    await expect(store.ensureKey()).rejects.toBe(SIGN_IN_INCOMPLETE);
    expect(bridge.calls("sign_in")).toHaveLength(1);
  });

  it("signs in when there is no key, and gives the key", async () => {
    const { bridge, store } = setUp();
    bridge.answer("sign_in", "k2");
    await expect(store.ensureKey()).resolves.toBe("k2");
    await expect(store.ensureKey()).resolves.toBe("k2");
    expect(bridge.calls("sign_in")).toHaveLength(1);
  });

  it("fails when the sign-in is cancelled", async () => {
    const { bridge, store } = setUp();
    bridge.hold("sign_in");
    const waiting = store.ensureKey();
    store.cancelSignIn();
    bridge.reject("sign_in", "Sign-in timed out.");
    await expect(waiting).rejects.toBe(SIGN_IN_INCOMPLETE);
  });
});

describe("signOut", () => {
  it("forgets everything at once, deletes the kept key, then tells the service; a failure changes nothing", async () => {
    const { bridge, store } = setUp();
    bridge.answer("read_device_key", { key: "k1", protected: true });
    await store.load();
    bridge.hold("delete_device_key").fail("sign_out", "Couldn't reach Pictrail.");
    const out = store.signOut();
    expect(store.get()).toMatchObject({ key: "", deviceName: "", target: null, galleries: [] });
    bridge.settle("delete_device_key");
    await expect(out).resolves.toBeUndefined();
    expect(bridge.calls().slice(-2)).toEqual([
      { cmd: "delete_device_key", args: {} },
      { cmd: "sign_out", args: { server: SERVER, key: "k1" } },
    ]);
  });

  it("keeps a running sign-in running", async () => {
    const { bridge, store } = setUp();
    bridge.hold("sign_in");
    void store.signIn();
    await store.signOut();
    expect(store.get().signingIn).toBe(true);
    expect(bridge.calls("sign_out")).toEqual([]);
  });
});

describe("rename, gallery, web", () => {
  it.each([
    ["  Studio Mac  ", [{ server: SERVER, key: "k1", label: "Studio Mac" }], "Studio Mac"],
    ["   ", [], "Studio PC"],
    ["Studio PC", [], "Studio PC"],
  ])("rename %j", async (name, sent, shown) => {
    const { bridge, store } = setUp();
    bridge.answer("read_device_key", { key: "k1", protected: true }).answer("rename_device", null);
    await store.load();
    await store.rename(name);
    expect(bridge.calls("rename_device").map((c) => c.args)).toEqual(sent);
    expect(store.get().deviceName).toBe(shown);
  });

  it("keeps the old name when renaming fails", async () => {
    const { bridge, store } = setUp();
    bridge.answer("read_device_key", { key: "k1", protected: true }).fail("rename_device", "Couldn't rename this device.");
    await store.load();
    await expect(store.rename("New")).rejects.toBe("Couldn't rename this device.");
    expect(store.get().deviceName).toBe("Studio PC");
  });

  it("points the device at a gallery and refreshes; an empty id does nothing", async () => {
    const { bridge, store } = setUp();
    bridge.answer("read_device_key", { key: "k1", protected: true }).answer("set_gallery", null);
    await store.load();
    await store.setGallery("");
    bridge.answer("device_status", { label: "Studio PC", gallery: "Portraits" });
    await store.setGallery("b");
    expect(bridge.calls("set_gallery").map((c) => c.args)).toEqual([{ server: SERVER, key: "k1", galleryId: "b" }]);
    expect(store.get().target).toBe("Portraits");
  });

  it("opens the site's pages through the native side", async () => {
    const { bridge, store } = setUp();
    bridge.answer("open_url", null);
    await store.openWeb("/dashboard");
    await store.openWeb();
    expect(bridge.calls("open_url").map((c) => c.args)).toEqual([{ url: `${SERVER}/dashboard` }, { url: `${SERVER}/` }]);
  });
});

describe("the browser preview", () => {
  it("signs in to a demo account after 500 ms, held in local storage, and signs out again", async () => {
    vi.useFakeTimers();
    const storage = memoryStorage();
    const opened: string[] = [];
    const store = createAccountStore({ inShell: false, siteOrigin: SERVER, storage, openWindow: (u) => opened.push(u) });
    const signingIn = store.signIn();
    await vi.advanceTimersByTimeAsync(499);
    expect(store.get().key).toBe("");
    await vi.advanceTimersByTimeAsync(1);
    await signingIn;
    expect(store.get()).toMatchObject({ key: "demo", deviceName: "This Mac (demo)", target: null, galleries: DEMO_GALLERIES });
    expect(storage.entries()).toEqual({ [STORAGE_KEYS.key]: "demo" });
    await store.setGallery("g2");
    expect(store.get().target).toBe(DEMO_GALLERIES[1]!.name);
    await store.openWeb("/dashboard");
    expect(opened).toEqual([`${SERVER}/dashboard`]);
    await store.signOut();
    expect(store.get().key).toBe("");
    expect(storage.entries()).toEqual({});
  });

  it("a cancelled demo sign-in does nothing; the demo key is read at load", async () => {
    vi.useFakeTimers();
    const storage = memoryStorage();
    const store = createAccountStore({ inShell: false, storage });
    const signingIn = store.signIn();
    store.cancelSignIn();
    await vi.advanceTimersByTimeAsync(500);
    await signingIn;
    expect(store.get().key).toBe("");
    const again = createAccountStore({ inShell: false, storage: memoryStorage({ [STORAGE_KEYS.key]: "demo" }) });
    await again.load();
    expect(again.get().key).toBe("demo");
  });
});

describe("the stall mark", () => {
  it.each([
    [false, 1_000, 100_000, false],
    [true, null, 100_000, false],
    [true, 1_000, 1_000 + SIGN_IN_STALL_MS - 1, false],
    [true, 1_000, 1_000 + SIGN_IN_STALL_MS, true],
  ])("signingIn %s since %s at %s: %s", (signingIn, since, now, stalled) => {
    expect(isSignInStalled({ signingIn, signingInSince: since }, now)).toBe(stalled);
  });
});
