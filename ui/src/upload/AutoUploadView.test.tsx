// @vitest-environment jsdom
// The Auto-upload view over the shared fake bridge: the watcher started and stopped, the log fed by
// "upload" events, the gallery and folder choices, and sign-out while watching.
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";

import { AutoUploadView, type UploadDeps } from "./AutoUploadView";
import { createAccountStore } from "../account/store";
import { createPrefsStore } from "../frame/prefs";
import { ToastProvider } from "../frame/Toaster";
import { listenEvent, type UploadEvent } from "../shell/commands";
import { STORAGE_KEYS, memoryStorage } from "../storage/keys";
import { FakeBridge } from "../test/fakeBridge";

const SERVER = "https://gallery.test";
const FOLDER = "/home/ana/Pictures/Card";

let bridge: FakeBridge;
afterEach(() => bridge?.uninstall());

interface SetUp {
  key?: string | null;
  gallery?: string | null;
  galleries?: { id: string; name: string }[];
  stored?: Record<string, string>;
  picked?: string | null;
}

async function setUp({
  key = "k1",
  gallery = "Weddings",
  galleries = [
    { id: "g1", name: "Weddings" },
    { id: "g2", name: "Portraits" },
  ],
  stored = {},
  picked = FOLDER,
}: SetUp = {}) {
  bridge = new FakeBridge()
    .answer("read_device_key", { key, protected: true })
    .answer("delete_device_key", null)
    .answer("device_status", { label: "Studio PC", gallery })
    .answer("list_galleries", galleries)
    .answer("set_gallery", null)
    .answer("sign_out", null)
    .answer("start_uploader", null)
    .answer("stop_uploader", null)
    .install();
  const storage = memoryStorage(stored);
  const store = createAccountStore({ invoke: bridge.invokeCommand, inShell: true, siteOrigin: SERVER, storage });
  await store.load();
  const prefs = createPrefsStore({ storage });
  const pickFolder = vi.fn(async () => picked);
  const deps: Partial<UploadDeps> = {
    store,
    prefs,
    storage,
    pickFolder,
    invoke: bridge.invokeCommand,
    listen: listenEvent,
    inShell: true,
    server: SERVER,
  };
  const user = userEvent.setup();
  const view = render(
    <ToastProvider>
      <AutoUploadView mode="upload" onMode={() => {}} account={<span>account</span>} deps={deps} />
    </ToastProvider>,
  );
  // Subscribed to "upload" (the fake answers at once, on a later turn).
  await waitFor(() => expect(bridge.listened()).toContain("upload"));
  return { store, prefs, storage, pickFolder, user, view };
}

const upload = (name: string, status: UploadEvent["status"], message = ""): UploadEvent => ({
  id: `${FOLDER}/${name}`,
  name,
  status,
  message,
});

const emit = (...events: UploadEvent[]) => act(() => events.forEach((e) => bridge.emit("upload", e)));
const rows = () => [...document.querySelectorAll(".upload-row")].map((row) => `${row.className}: ${row.textContent}`);
const counts = () => document.querySelector(".activity-counts")?.textContent;
const guide = () => document.querySelector(".guide")?.textContent ?? null;

describe("watching", () => {
  it("starts with the key and folder, logs uploads newest first, stops, and a new start resets only the counts", async () => {
    const { user, pickFolder, storage } = await setUp();
    expect(bridge.calls("device_status").length).toBeGreaterThanOrEqual(2); // at load, then by the view
    expect(screen.getByText("Paused")).toBeTruthy();
    expect(guide()).toBe("Choose the folder your camera or card reader saves into.");
    expect((screen.getByRole("button", { name: /Start watching/ }) as HTMLButtonElement).disabled).toBe(true);

    await user.click(screen.getByRole("button", { name: "Choose" }));
    expect(pickFolder).toHaveBeenCalledExactlyOnceWith("");
    expect(storage.getItem(STORAGE_KEYS.folder)).toBe(FOLDER);
    const path = screen.getByText("~/Pictures/Card");
    expect(path.getAttribute("data-tip")).toBe(FOLDER);
    expect(guide()).toBe("Press Start, then shoot. Anything that lands in that folder uploads on its own.");

    await user.click(screen.getByRole("button", { name: /Start watching/ }));
    expect(bridge.calls("start_uploader")).toEqual([
      { cmd: "start_uploader", args: { config: { server: SERVER, key: "k1", folder: FOLDER } } },
    ]);
    expect(screen.getByText("Watching").className).toBe("status-pill is-live");
    expect(screen.getByText("Waiting for photos…")).toBeTruthy();
    expect(guide()).toBe("Waiting for photos. Drop them into the watch folder and they upload automatically.");
    expect((screen.getByRole("button", { name: "Change" }) as HTMLButtonElement).disabled).toBe(true);

    emit(upload("a.jpg", "start"), upload("b.jpg", "start"), upload("a.jpg", "done"));
    emit(upload("c.jpg", "error", "Upload failed (HTTP 500)."));
    expect(rows()).toEqual([
      "upload-row error: c.jpg: Upload failed (HTTP 500).",
      "upload-row done: a.jpg",
      "upload-row start: b.jpg",
    ]);
    expect(counts()).toBe("1 failed1 sent");
    expect(guide()).toBeNull();

    await user.click(screen.getByRole("button", { name: /Stop watching/ }));
    expect(bridge.calls("stop_uploader")).toHaveLength(1);
    expect(screen.getByText("Paused")).toBeTruthy();
    // An upload still under way reports after the stop: the log and the counts take it in.
    emit(upload("b.jpg", "done"));
    expect(rows()[0]).toBe("upload-row done: b.jpg");
    expect(counts()).toBe("1 failed2 sent");

    await user.click(screen.getByRole("button", { name: /Start watching/ }));
    expect(counts()).toBe("0 sent");
    expect(rows()).toHaveLength(3);
  });

  it("a failed start shows the native text and leaves the view paused", async () => {
    const { user } = await setUp({ stored: { [STORAGE_KEYS.folder]: FOLDER } });
    bridge.fail("start_uploader", "Folder not found.");
    await user.click(screen.getByRole("button", { name: /Start watching/ }));
    const toast = await screen.findByRole("status");
    expect(toast.textContent).toContain("Couldn’t start watching");
    expect(toast.textContent).toContain("Folder not found.");
    expect(screen.getByText("Paused")).toBeTruthy();
    expect(document.querySelector(".activity")).toBeNull();
  });

  it("signing out while watching stops the watcher; the view turns into the sign-in call", async () => {
    const { user, store } = await setUp({ stored: { [STORAGE_KEYS.folder]: FOLDER } });
    await user.click(screen.getByRole("button", { name: /Start watching/ }));
    expect(screen.getByText("Watching")).toBeTruthy();
    await act(() => store.signOut());
    expect(bridge.calls("stop_uploader")).toHaveLength(1);
    expect(screen.queryByText("Watching")).toBeNull();
    expect(screen.queryByText("Paused")).toBeNull();
    expect(screen.getByRole("button", { name: /Sign in with Pictrail/ })).toBeTruthy();
    expect(document.querySelector(".u-page")?.className).toBe("u-page is-hero");
  });

  it("ends its subscription when it goes away", async () => {
    const { view } = await setUp();
    view.unmount();
    expect(bridge.log.filter((e) => e.kind !== "invoke").map((e) => e.kind)).toEqual(["listen", "unlisten"]);
  });
});

describe("the watch folder", () => {
  it("with Remember watch folder off, opens without the stored folder and stores no new choice", async () => {
    const { user, storage } = await setUp({
      stored: { [STORAGE_KEYS.folder]: "/home/ana/Old", [STORAGE_KEYS.prefs]: '{"rememberFolder":false}' },
    });
    expect(screen.getByText("The folder your camera or card reader saves into.")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Choose" }));
    expect(screen.getByText("~/Pictures/Card")).toBeTruthy();
    expect(storage.getItem(STORAGE_KEYS.folder)).toBe("/home/ana/Old");
  });

  it("reopens with the remembered folder; a cancelled or failed picker changes nothing", async () => {
    const { user, pickFolder } = await setUp({ stored: { [STORAGE_KEYS.folder]: "/media/card/DCIM" }, picked: null });
    expect(screen.getByText("/media/card/DCIM")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Change" }));
    expect(pickFolder).toHaveBeenLastCalledWith("/media/card/DCIM"); // opened near the folder chosen last
    pickFolder.mockRejectedValueOnce("no dialog");
    await user.click(screen.getByRole("button", { name: "Change" }));
    expect(screen.getByText("/media/card/DCIM")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("the gallery", () => {
  const select = () => screen.getByRole("combobox", { name: "Send photos to" }) as HTMLSelectElement;
  const options = () => [...select().options].map((o) => `${o.value}|${o.text}|${o.disabled ? "disabled" : ""}`);

  it("a device gallery the service no longer lists shows as a disabled placeholder; Start still works", async () => {
    const { user } = await setUp({ gallery: "Archive", stored: { [STORAGE_KEYS.folder]: FOLDER } });
    expect(select().value).toBe("");
    expect(select().parentElement?.className).toBe("select-wrap is-placeholder");
    expect(options()).toEqual(["|Archive|disabled", "g1|Weddings|", "g2|Portraits|"]);
    await user.click(screen.getByRole("button", { name: /Start watching/ }));
    expect(bridge.calls("start_uploader")).toHaveLength(1);
  });

  it.each([
    ["no gallery", null, "Pick the gallery new photos should land in.", ["|Choose a gallery|disabled"]],
    ["two galleries of that name: the first is chosen", "Weddings", null, []],
  ])("%s", async (_, gallery, expectedGuide, placeholder) => {
    await setUp({
      gallery,
      galleries: [
        { id: "g1", name: "Weddings" },
        { id: "g9", name: "Weddings" },
      ],
    });
    expect(options()).toEqual([...placeholder, "g1|Weddings|", "g9|Weddings|"]);
    expect(select().value).toBe(gallery ? "g1" : "");
    if (expectedGuide) expect(guide()).toBe(expectedGuide);
  });

  it("choosing one points the device at it; a failure shows a toast and the old choice stays", async () => {
    const { user } = await setUp();
    bridge.answer("device_status", { label: "Studio PC", gallery: "Portraits" });
    await user.selectOptions(select(), "g2");
    expect(bridge.calls("set_gallery")[0]!.args).toEqual({ server: SERVER, key: "k1", galleryId: "g2" });
    await waitFor(() => expect(select().value).toBe("g2"));

    bridge.fail("set_gallery", "Couldn't switch gallery.");
    await user.selectOptions(select(), "g1");
    const toast = await screen.findByRole("status");
    expect(within(toast).getByText("Couldn’t change the gallery")).toBeTruthy();
    expect(within(toast).getByText("Couldn't switch gallery.")).toBeTruthy();
    expect(select().value).toBe("g2");
  });
});

describe("signed out", () => {
  it("offers only the sign-in; a failed sign-in shows why; a running one can be cancelled", async () => {
    const { user } = await setUp({ key: null });
    expect(screen.queryByRole("combobox")).toBeNull();
    expect(screen.getByText("It sends to your Pictrail galleries, so it needs your account.")).toBeTruthy();
    bridge.hold("sign_in");
    await user.click(screen.getByRole("button", { name: /Sign in with Pictrail/ }));
    const cancel = screen.getByRole("button", { name: /Cancel sign-in/ });
    expect(cancel.getAttribute("data-tip")).toBe("Finish signing in in your browser. Click to cancel.");
    await user.click(cancel);
    expect(screen.getByRole("button", { name: /Sign in with Pictrail/ })).toBeTruthy();
    bridge.reject("sign_in", "Sign-in timed out.");

    await user.click(screen.getByRole("button", { name: /Sign in with Pictrail/ }));
    bridge.reject("sign_in", "Couldn't open your browser.");
    const toast = await screen.findByRole("status");
    expect(toast.textContent).toBe("Sign-in didn’t completeCouldn't open your browser.");
  });
});
