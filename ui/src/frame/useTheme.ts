import { useCallback, useEffect, useState } from "react";

import { applyTheme, readTheme, type Theme } from "./theme";
import { pageStorage, STORAGE_KEYS, writeText, type StorageLike } from "../storage/keys";

/** The theme and its setter. Setting stores the choice, then applies it. */
export function useTheme(storage: StorageLike | null = pageStorage()): [Theme, (theme: Theme) => void] {
  const [theme, setThemeState] = useState<Theme>(() => readTheme(storage));
  useEffect(() => applyTheme(theme), [theme]);
  const setTheme = useCallback(
    (next: Theme) => {
      writeText(STORAGE_KEYS.theme, next, storage);
      setThemeState(next);
    },
    [storage],
  );
  return [theme, setTheme];
}
