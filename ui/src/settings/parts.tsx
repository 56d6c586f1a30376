// The building blocks of the settings tabs: sections of rows, a switch and a segmented choice.
import type { ReactNode } from "react";

export function SettingsSection({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <section className="s-section">
      {title ? <h3 className="s-group">{title}</h3> : null}
      <div className="s-card">{children}</div>
    </section>
  );
}

export interface SettingsRowProps {
  label: string;
  help?: ReactNode;
  children?: ReactNode;
}

export function SettingsRow({ label, help, children }: SettingsRowProps) {
  return (
    <div className="s-row">
      <div className="s-row-text">
        <div className="s-row-label">{label}</div>
        {help !== undefined ? <div className="s-row-help">{help}</div> : null}
      </div>
      {children !== undefined ? <div className="s-row-control">{children}</div> : null}
    </div>
  );
}

export function Switch({ on, onChange, label }: { on: boolean; onChange: (on: boolean) => void; label: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      className={`switch${on ? " is-on" : ""}`}
      onClick={() => onChange(!on)}
    >
      <span className="knob" />
    </button>
  );
}

export interface ChoiceOption<K> {
  key: K;
  label: string;
}

export interface SegmentedChoiceProps<K> {
  value: K;
  options: readonly ChoiceOption<K>[];
  onChange: (key: K) => void;
  label: string;
}

export function SegmentedChoice<K extends string | number>({ value, options, onChange, label }: SegmentedChoiceProps<K>) {
  return (
    <fieldset className="seg s-seg">
      <legend className="visually-hidden">{label}</legend>
      {options.map((option) => (
        <button
          type="button"
          key={option.key}
          aria-pressed={option.key === value}
          onClick={() => onChange(option.key)}
        >
          {option.label}
        </button>
      ))}
    </fieldset>
  );
}
