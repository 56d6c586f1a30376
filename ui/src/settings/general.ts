// The choices of the General tab.
import type { ChoiceOption } from "./parts";
import type { PaneView, StripSize } from "../frame/prefs";
import type { Theme } from "../frame/theme";

export const THEME_OPTIONS: readonly { key: Theme; label: string; hint: string }[] = [
  { key: "light", label: "Light", hint: "The default" },
  { key: "dark", label: "Dark", hint: "Easier on the eyes at night" },
  { key: "system", label: "System", hint: "Follows the OS" },
];

export const PEEK_ZOOM_OPTIONS: readonly ChoiceOption<number>[] = [
  { key: 2, label: "2×" },
  { key: 3, label: "3×" },
];

export const STRIP_SIZE_OPTIONS: readonly ChoiceOption<StripSize>[] = [
  { key: "s", label: "Small" },
  { key: "m", label: "Medium" },
  { key: "l", label: "Large" },
];

export const PANE_VIEW_OPTIONS: readonly ChoiceOption<PaneView>[] = [
  { key: "list", label: "Names" },
  { key: "thumbs", label: "Thumbnails" },
];
