// Appearance, culling, layout and Auto-upload preferences. Every change is stored at once and takes effect
// everywhere.
import { PANE_VIEW_OPTIONS, PEEK_ZOOM_OPTIONS, STRIP_SIZE_OPTIONS, THEME_OPTIONS } from "./general";
import { SegmentedChoice, SettingsRow, SettingsSection, Switch } from "./parts";
import { prefsStore, type PrefsStore } from "../frame/prefs";
import { usePrefs } from "../frame/usePrefs";
import { useTheme } from "../frame/useTheme";

export interface GeneralTabProps {
  onShortcuts: () => void;
  prefs?: PrefsStore;
}

export function GeneralTab({ onShortcuts, prefs = prefsStore }: GeneralTabProps) {
  const values = usePrefs(prefs);
  const [theme, setTheme] = useTheme();

  const toggle = (label: string, help: string, on: boolean, change: (on: boolean) => void) => (
    <SettingsRow label={label} help={help}>
      <Switch on={on} onChange={change} label={label} />
    </SettingsRow>
  );

  return (
    <>
      <SettingsSection title="Appearance">
        <div className="s-row is-stack">
          <fieldset className="appearance">
            <legend className="visually-hidden">Appearance</legend>
            {THEME_OPTIONS.map((option) => (
              <label key={option.key} className="ap-opt">
                <input
                  type="radio"
                  className="visually-hidden"
                  name="appearance"
                  value={option.key}
                  checked={theme === option.key}
                  onChange={() => setTheme(option.key)}
                />
                <span className={`ap-preview ${option.key}`} aria-hidden="true">
                  <span className="ap-bar" />
                  <span className="ap-photo" />
                  <span className="ap-strip">
                    <i />
                    <i />
                    <i />
                  </span>
                </span>
                <span className="ap-label">{option.label}</span>
                <span className="ap-hint">{option.hint}</span>
              </label>
            ))}
          </fieldset>
        </div>
      </SettingsSection>

      <SettingsSection title="Culling">
        {toggle("Advance after a verdict", "After 1 or 2, jump to the next frame.", values.autoAdvance, (on) =>
          prefs.set({ autoAdvance: on }),
        )}
        {toggle(
          "Verdict buttons on the photo",
          "Floating Reject and Keep under the image. They retire once you’ve learned the keys.",
          values.verdictButtons,
          // Shown again, they stay until another 20 verdicts by key.
          (on) => prefs.set({ verdictButtons: on, kbVerdicts: 0 }),
        )}
        {toggle(
          "Suggest throwaways when a folder opens",
          "Runs the on-device pass as soon as the photos are in. Nothing uploads.",
          values.autoSuggest,
          (on) => prefs.set({ autoSuggest: on }),
        )}
        <SettingsRow label="Peek zoom" help="How far Z, Space or a click zooms in.">
          <SegmentedChoice
            label="Peek zoom"
            value={values.peekZoom}
            options={PEEK_ZOOM_OPTIONS}
            onChange={(peekZoom) => prefs.set({ peekZoom })}
          />
        </SettingsRow>
      </SettingsSection>

      <SettingsSection title="Layout">
        <SettingsRow label="Filmstrip size" help="The thumbnails under the photo.">
          <SegmentedChoice
            label="Filmstrip size"
            value={values.stripSize}
            options={STRIP_SIZE_OPTIONS}
            onChange={(stripSize) => prefs.set({ stripSize })}
          />
        </SettingsRow>
        <SettingsRow label="Library pane" help="How the file list shows each photo.">
          <SegmentedChoice
            label="Library pane view"
            value={values.paneView}
            options={PANE_VIEW_OPTIONS}
            onChange={(paneView) => prefs.set({ paneView })}
          />
        </SettingsRow>
        <SettingsRow
          label="Keyboard shortcuts"
          help="1 reject, 2 keep, arrows move, Z peek, C compare a burst, U undo, F filter."
        >
          <button type="button" className="btn btn-sm btn-secondary" onClick={onShortcuts}>
            View all
            <span className="kbd">?</span>
          </button>
        </SettingsRow>
      </SettingsSection>

      <SettingsSection title="Auto-upload">
        {toggle(
          "Remember watch folder",
          "Reopen Auto-upload with the last folder selected.",
          values.rememberFolder,
          (on) => prefs.set({ rememberFolder: on }),
        )}
      </SettingsSection>
    </>
  );
}
