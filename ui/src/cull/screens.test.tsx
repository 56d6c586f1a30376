// @vitest-environment jsdom
// The bars and start screens of the cull mode as a user and assistive technology meet them; their layout is
// tested in the real web engine.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { CullCounts } from "./cullSession";
import { CullToolbar, type CullToolbarProps } from "./CullToolbar";
import { EmptyScreen } from "./EmptyScreen";
import { LibraryPane, type LibraryPaneProps } from "./LibraryPane";
import { LoadScreen } from "./LoadScreen";
import { ShortcutSheet } from "./ShortcutSheet";
import { StatusBar } from "./StatusBar";
import { modalRegistry } from "../frame/modals";
import { createPrefsStore } from "../frame/prefs";
import { demoPhotos } from "../sources/demoSource";
import { memoryStorage } from "../storage/keys";
import { makePhotos } from "../test/photos";

const counts = (overrides: Partial<CullCounts> = {}): CullCounts => ({
  total: 5,
  keep: 0,
  reject: 0,
  undecided: 5,
  flagged: 0,
  byFlag: { soft: 0, eyes_closed: 0, exposure: 0, duplicate: 0 },
  ...overrides,
});

describe("LoadScreen", () => {
  afterEach(() => vi.useRealTimers());

  it("moves on to the next line every 1,500 ms, each a new element, and stays on the last from 6,000 ms", () => {
    vi.useFakeTimers();
    render(<LoadScreen name="Wedding" />);
    const region = screen.getByRole("status");
    expect(region.getAttribute("aria-live")).toBe("polite");
    const line = () => region.querySelector(".load-text")!;
    const seen: Array<[number, string]> = [];
    let element = line();
    let elapsed = 0;
    seen.push([0, element.textContent!]);
    for (const step of [1499, 1, 1500, 1500, 1500, 3000]) {
      act(() => void vi.advanceTimersByTime(step));
      elapsed += step;
      if (line() !== element) seen.push([elapsed, line().textContent!]);
      element = line();
    }
    expect(seen).toEqual([
      [0, "Reading Wedding…"],
      [1500, "Pulling embedded previews…"],
      [3000, "Sorting by capture time…"],
      [4500, "Warming the first frames…"],
      [6000, "Almost there…"],
    ]);
    expect(line().textContent).toBe("Almost there…");
    expect(region.querySelector(".load-hint")!.textContent).toBe("Photos stay on your machine.");
  });

  it("starts again at the first line when it mounts again", () => {
    vi.useFakeTimers();
    const { unmount } = render(<LoadScreen name="A" />);
    act(() => void vi.advanceTimersByTime(3000));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    render(<LoadScreen name="B" />);
    expect(screen.getByRole("status").querySelector(".load-text")!.textContent).toBe("Reading B…");
  });
});

describe("EmptyScreen", () => {
  const recent = [
    { path: "/p/Wedding", name: "Wedding", count: 40, kept: 10, rejected: 3 },
    { path: "/p/Portraits", name: "Portraits", count: 12, kept: 0, rejected: 0 },
  ];

  it("offers to choose a folder, says where drops go, and lists the recent folders with their progress", async () => {
    const user = userEvent.setup();
    const onImport = vi.fn();
    const onOpenRecent = vi.fn();
    const onForget = vi.fn();
    render(<EmptyScreen busy={false} dragging={false} canDrop recent={recent} onImport={onImport} onOpenRecent={onOpenRecent} onForget={onForget} />);
    expect(screen.getByRole("heading", { name: "Cull your shoot" })).toBeTruthy();
    expect(screen.getByText("or drop a folder anywhere in this window")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Choose a folder" }));
    expect(onImport).toHaveBeenCalledOnce();
    const section = screen.getByRole("region", { name: "Recent folders" });
    expect([...section.querySelectorAll(".recent-meta")].map((m) => m.textContent)).toEqual([
      "40 photos, 33% reviewed, 10 kept",
      "12 photos, not started",
    ]);
    await user.click(within(section).getByRole("button", { name: /^Portraits/ }));
    expect(onOpenRecent).toHaveBeenCalledWith("/p/Portraits");
    const forget = within(section).getByRole("button", { name: "Remove Wedding from recent" });
    expect(forget.getAttribute("data-tip")).toBe("Remove from recent (files on disk untouched)");
    await user.click(forget);
    expect(onForget).toHaveBeenCalledWith("/p/Wedding");
  });

  it("disables opening while busy, marks a drag, and without drops says photos stay local", () => {
    render(<EmptyScreen busy dragging canDrop={false} recent={recent} onImport={vi.fn()} onOpenRecent={vi.fn()} onForget={vi.fn()} />);
    expect((screen.getByRole("button", { name: "Choose a folder" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: /^Wedding/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector(".empty")!.className).toBe("empty is-dragging");
    expect(screen.getByText("Photos stay on your machine.")).toBeTruthy();
  });

  it("has no Recent section without recent folders", () => {
    render(<EmptyScreen busy={false} dragging={false} canDrop onImport={vi.fn()} onOpenRecent={vi.fn()} onForget={vi.fn()} />);
    expect(screen.queryByRole("region", { name: "Recent folders" })).toBeNull();
  });
});

describe("StatusBar", () => {
  const base = { zoom: false, canUndo: false, onUndo: vi.fn(), onToggleZoom: vi.fn(), onRemoveRejected: vi.fn() };

  it("shows 0 / 0 and no file name with nothing visible", () => {
    render(<StatusBar {...base} photo={null} position={0} visibleTotal={0} counts={counts()} />);
    expect(document.querySelector(".fname")!.textContent).toBe("");
    expect(document.querySelector(".pos")!.textContent).toBe("0 / 0");
    expect(document.querySelector(".camera")).toBeNull();
  });

  it("names the photo and its camera, counts the review, and offers its tools", async () => {
    const user = userEvent.setup();
    const onRemoveRejected = vi.fn();
    const photo = makePhotos(1, { 0: { camera: "Nikon Z 6II" } })[0]!;
    render(
      <StatusBar
        {...base}
        onRemoveRejected={onRemoveRejected}
        zoom
        canUndo
        photo={photo}
        position={2}
        visibleTotal={4}
        counts={counts({ keep: 1, reject: 2, undecided: 2 })}
      />,
    );
    expect(document.querySelector(".camera")!.textContent).toBe("Nikon Z 6II");
    expect(document.querySelector(".progress")!.getAttribute("data-tip")).toBe("3 of 5 reviewed");
    expect(document.querySelector(".progress-text")!.textContent).toBe("60% reviewed");
    expect((screen.getByRole("button", { name: "Undo" }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByRole("button", { name: "Fit to window" })).toBeTruthy();
    expect(document.querySelector(".sb-remove")!.parentElement!.getAttribute("data-tip")).toBe(
      "Take the 2 rejected out of the session (undoable)",
    );
    await user.click(screen.getByRole("button", { name: "Remove rejected" }));
    expect(onRemoveRejected).toHaveBeenCalledOnce();
  });

  it("disables removing without rejects and undoing without history", () => {
    render(<StatusBar {...base} photo={null} position={0} visibleTotal={0} counts={counts()} />);
    expect((screen.getByRole("button", { name: "Remove rejected" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Undo" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Peek at 100%" })).toBeTruthy();
  });
});

describe("CullToolbar", () => {
  function toolbar(overrides: Partial<CullToolbarProps> = {}) {
    const props: CullToolbarProps = {
      paneOpen: true,
      counts: counts(),
      filter: "all",
      cullStatus: "idle",
      cullProgress: { done: 0, total: 0 },
      sending: null,
      onTogglePane: vi.fn(),
      onFilter: vi.fn(),
      onSuggest: vi.fn(),
      onSend: vi.fn(),
      ...overrides,
    };
    render(<CullToolbar {...props} />);
    return props;
  }
  const tabs = () => screen.getAllByRole("tab").map((tab) => tab.textContent);

  it("shows the filter tabs with their counts, Flagged only while something is flagged or it is chosen", async () => {
    const user = userEvent.setup();
    const props = toolbar({ counts: counts({ flagged: 2, keep: 1 }), filter: "keepers" });
    expect(tabs()).toEqual(["All5", "Flagged2", "Keepers1", "Rejects0"]);
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Keepers1");
    expect(screen.getByRole("tablist", { name: "Filter" }).hasAttribute("data-fit")).toBe(true);
    await user.click(screen.getByRole("tab", { name: /Flagged/ }));
    expect(props.onFilter).toHaveBeenCalledWith("flagged");
  });

  it.each([
    ["keepers", ["All5", "Keepers0", "Rejects0"]],
    ["flagged", ["All5", "Flagged0", "Keepers0", "Rejects0"]],
  ] as const)("with nothing flagged under %s the tabs are %j", (filter, expected) => {
    toolbar({ filter });
    expect(tabs()).toEqual(expected);
  });

  it("offers the pane's button only while the pane is closed", async () => {
    const user = userEvent.setup();
    const props = toolbar({ paneOpen: false });
    await user.click(screen.getByRole("button", { name: "Show your folders" }));
    expect(props.onTogglePane).toHaveBeenCalledOnce();
  });

  it("labels the suggestion button by the pass and disables it while it runs", () => {
    toolbar({ cullStatus: "running", cullProgress: { done: 12, total: 48 } });
    const button = screen.getByText("Analysing 12/48").closest("button")!;
    expect(button.disabled).toBe(true);
    expect(button.querySelector(".label-short")!.textContent).toBe("12/48");
    expect(button.querySelector(".spinner")).toBeTruthy();
  });

  it.each([
    [0, "Send keepers", true, "Mark some keepers first"],
    [1, "Send 1 keeper", false, "Upload only the keepers to a Pictrail gallery"],
    [3, "Send 3 keepers", false, "Upload only the keepers to a Pictrail gallery"],
  ])("with %i keepers the send button reads %s", (keep, text, disabled, tip) => {
    toolbar({ counts: counts({ keep }) });
    const button = screen.getByRole("button", { name: text });
    expect(button.textContent).toBe(text);
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
    expect(button.parentElement!.getAttribute("data-tip")).toBe(tip);
  });

  it("shows the sending progress and takes no second send", () => {
    toolbar({ counts: counts({ keep: 3 }), sending: { done: 1, total: 3 } });
    const button = screen.getByRole("button", { name: "Sending 1/3" });
    expect((button as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("LibraryPane", () => {
  function pane(overrides: Partial<LibraryPaneProps> = {}) {
    const prefs = createPrefsStore({ storage: memoryStorage() });
    const props: LibraryPaneProps = {
      open: true,
      bins: [
        { path: "/p/Wedding", name: "Wedding", count: 5 },
        { path: "/p/Portraits", name: "Portraits", count: 12 },
      ],
      activePath: "/p/Wedding",
      saveState: "idle",
      busy: false,
      counts: counts({ keep: 2, reject: 1, undecided: 2 }),
      photos: makePhotos(5, { 3: { flag: "soft" } }),
      verdicts: { 0: "keep", 1: "keep", 2: "reject" },
      cursor: 3,
      onToggle: vi.fn(),
      onOpenBin: vi.fn(),
      onRemoveBin: vi.fn(),
      onAddFolder: vi.fn(),
      onHelp: vi.fn(),
      onPick: vi.fn(),
      prefs,
      ...overrides,
    };
    const view = render(<LibraryPane {...props} />);
    return { props, prefs, view };
  }

  it("lists the folders, the open one with its review, and removes only the others", async () => {
    const user = userEvent.setup();
    const { props } = pane();
    const stats = document.querySelector(".pane-stats")!;
    expect(stats.getAttribute("data-tip")).toBe("Reviewed / kept / rejected");
    expect(stats.textContent).toBe("Reviewed60%21");
    expect(document.querySelector(".pane-save")).toBeNull();
    expect(screen.queryByRole("button", { name: "Remove Wedding from the list" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Remove Portraits from the list" }));
    expect(props.onRemoveBin).toHaveBeenCalledWith("/p/Portraits");
    await user.click(screen.getByRole("button", { name: /^Portraits/ }));
    expect(props.onOpenBin).toHaveBeenCalledWith(props.bins[1]);
  });

  it.each([
    ["saving", "Saving", "Saving your progress on this computer", "pane-save is-saving"],
    ["saved", "Saved", "Progress saved on this computer; it restores when the folder reopens", "pane-save"],
  ] as const)("marks the save state %s", (saveState, name, tip, className) => {
    pane({ saveState });
    const mark = screen.getByRole("img", { name });
    expect(mark.getAttribute("data-tip")).toBe(tip);
    expect(mark.className).toBe(className);
  });

  it("lists every file with its flag and verdict, picks one on a click, and switches to thumbnails", async () => {
    const user = userEvent.setup();
    const { props, prefs } = pane();
    const list = screen.getByRole("listbox", { name: "Files" });
    const rows = within(list).getAllByRole("option");
    expect(rows.map((row) => row.getAttribute("aria-label"))).toEqual([
      "IMG_0000.jpg, keep",
      "IMG_0001.jpg, keep",
      "IMG_0002.jpg, reject",
      "IMG_0003.jpg",
      "IMG_0004.jpg",
    ]);
    expect(rows[3]!.className).toBe("pane-row is-file is-active");
    expect(rows[3]!.querySelector(".pane-flag")!.getAttribute("class")).toContain("pane-flag soft");
    expect(rows.every((row) => row.tabIndex === -1)).toBe(true);
    await user.click(rows[1]!);
    expect(props.onPick).toHaveBeenCalledWith(1);
    expect(screen.getByRole("heading", { name: "Files 5" })).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Thumbnail view" }));
    expect(prefs.get().paneView).toBe("thumbs");
    expect(list.className).toBe("pane-list is-thumbs");
    const cells = within(list).getAllByRole("option");
    expect(cells[2]!.className).toBe("pane-cell reject");
    expect(cells[3]!.className).toBe("pane-cell is-active");
    expect(cells[0]!.querySelector("img")!.getAttribute("loading")).toBe("lazy");
    expect(screen.getByRole("button", { name: "Thumbnail view" }).className).toBe("is-on");
  });

  it("draws only the files near the part shown of a long list, each with its place in the whole", () => {
    pane({ photos: makePhotos(2000), verdicts: {}, cursor: 0 });
    const rows = within(screen.getByRole("listbox", { name: "Files" })).getAllByRole("option");
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(100);
    expect(rows[0]!.getAttribute("aria-posinset")).toBe("1");
    expect(rows.every((row) => row.getAttribute("aria-setsize") === "2000")).toBe(true);
    // The files not drawn keep their space, so the list scrolls over the whole of them.
    const space = document.querySelector<HTMLElement>(".pane-space")!;
    expect(parseFloat(space.style.height)).toBe((2000 - rows.length) * 26);
  });

  it.each(["list", "thumbs"] as const)(
    "draws the browser preview's shoot, where photos share pictures, once each after a removal and its undo (%s)",
    (paneView) => {
      const errors = vi.spyOn(console, "error").mockImplementation(() => {});
      const shoot = demoPhotos(48);
      const kept = shoot.filter((_, i) => i % 3 !== 0);
      const { props, prefs, view } = pane({ photos: shoot, verdicts: {}, cursor: 0 });
      act(() => prefs.set({ paneView }));
      // The pane draws the rows near the part shown: the first ones of the list, each once.
      const drawsFirst = (photos: typeof shoot) => {
        const rows = within(screen.getByRole("listbox", { name: "Files" })).getAllByRole("option");
        expect(rows.length).toBeGreaterThan(10);
        expect(rows.map((row) => row.getAttribute("aria-label"))).toEqual(photos.slice(0, rows.length).map((p) => p.name));
        expect(rows.every((row) => row.getAttribute("aria-setsize") === String(photos.length))).toBe(true);
      };
      drawsFirst(shoot);
      view.rerender(<LibraryPane {...props} photos={kept} />);
      drawsFirst(kept);
      view.rerender(<LibraryPane {...props} photos={shoot} />);
      drawsFirst(shoot);
      expect(errors).not.toHaveBeenCalled();
      errors.mockRestore();
    },
  );

  it("is hidden from assistive technology and out of the tab order while closed", () => {
    pane({ open: false });
    const aside = document.querySelector("aside")!;
    expect(aside.className).toBe("pane is-closed");
    expect(aside.getAttribute("aria-hidden")).toBe("true");
    expect([...aside.querySelectorAll("button")].every((b) => b.tabIndex === -1)).toBe(true);
  });

  it("disables the folder rows and Add a folder while busy, and opens the sheet from its footer", async () => {
    const user = userEvent.setup();
    const { props } = pane({ busy: true });
    expect((screen.getByRole("button", { name: "Add a folder" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: /^Portraits/ }) as HTMLButtonElement).disabled).toBe(true);
    await user.click(screen.getByRole("button", { name: /Keyboard shortcuts/ }));
    expect(props.onHelp).toHaveBeenCalledOnce();
    await user.click(screen.getByRole("button", { name: "Hide the pane" }));
    expect(props.onToggle).toHaveBeenCalledOnce();
  });
});

describe("ShortcutSheet", () => {
  it("lists the keys in three groups, counts as open, and closes on Escape or ? before any other handler", () => {
    const onClose = vi.fn();
    const other = vi.fn();
    window.addEventListener("keydown", other);
    const { unmount } = render(<ShortcutSheet onClose={onClose} />);
    const dialog = screen.getByRole("dialog", { name: "Keyboard shortcuts" });
    expect([...dialog.querySelectorAll("h3")].map((h) => h.textContent)).toEqual(["Verdict", "Navigate", "View"]);
    expect(dialog.textContent).toContain("One hand on the keys, mouse optional.");
    expect(dialog.querySelectorAll(".hotkeys-grid .kbd")).toHaveLength(22);
    expect(modalRegistry.isOpen()).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.keyDown(window, { key: "?" });
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(other).not.toHaveBeenCalled();
    unmount();
    window.removeEventListener("keydown", other);
    expect(modalRegistry.isOpen()).toBe(false);
  });

  it("closes on a click on the scrim, not inside the dialog", () => {
    const onClose = vi.fn();
    render(<ShortcutSheet onClose={onClose} />);
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector(".modal-scrim")!);
    expect(onClose).toHaveBeenCalledOnce();
  });
});
