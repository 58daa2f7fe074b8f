import type { ComponentChildren } from 'preact';
import { documentName } from '../flows/document';
import {
  DownloadIcon,
  FolderIcon,
  GearIcon,
  ImageIcon,
  MoonIcon,
  PlayIcon,
  SaveIcon,
  SunIcon,
} from './icons';
import { isLightTheme } from '../theme';
import type { ToolbarProps } from './props';

export const TOOLTIPS = {
  open: 'Open .tex file (Ctrl+O)',
  save: 'Save .tex (Ctrl+S) \u2014 double-click for Save As',
  compile: 'Compile LaTeX (Ctrl+Enter)',
  exportPdf: 'Export compiled PDF to file',
  insertImage: 'Insert LaTeX from handwritten image',
  toLight: 'Switch to light mode',
  toDark: 'Switch to dark mode',
  settings: 'Settings',
} as const;

interface ActionProps {
  class: 'btn btn-primary' | 'btn btn-secondary';
  title: string;
  icon: ComponentChildren;
  label: string;
  onClick: () => void;
  onDblClick?: () => void;
  disabled?: boolean;
  // Shown with a spinner in place of icon and label while the button is disabled by its flow.
  busyLabel?: string;
}

function ActionButton({ class: classes, title, icon, label, onClick, onDblClick, disabled = false, busyLabel }: ActionProps) {
  const busy = disabled && busyLabel !== undefined;
  // A double-click arrives as two clicks and then the double-click: with an action of its own
  // for the double-click, the second click (detail 2) is part of it and does nothing.
  const click = (event: MouseEvent) => {
    if (onDblClick === undefined || event.detail < 2) onClick();
  };
  return (
    <button
      type="button"
      class={classes}
      title={title}
      disabled={disabled}
      onClick={click}
      onDblClick={onDblClick}
    >
      {busy ? <span class="spinner" aria-hidden="true" /> : icon}
      {busy ? busyLabel : label}
    </button>
  );
}

function IconButton({ title, icon, onClick }: { title: string; icon: ComponentChildren; onClick: () => void }) {
  return (
    <button type="button" class="btn btn-icon" title={title} aria-label={title} onClick={onClick}>
      {icon}
    </button>
  );
}

// Each action then hands the keys back (to the editor, in App), so its chords keep working.
function after(action: () => void, done: (() => void) | undefined) {
  return () => {
    action();
    done?.();
  };
}

export function Toolbar(props: ToolbarProps) {
  const dark = !isLightTheme(props.theme);
  const done = props.onAfterAction;
  return (
    <div class="toolbar">
      <div class="toolbar-left">
        <span class="toolbar-title">Pendrake</span>
        <span class="toolbar-filename" title={props.currentPath ?? 'Unsaved document'}>
          {documentName(props.currentPath)}
        </span>
      </div>
      <div class="toolbar-center">
        <ActionButton class="btn btn-secondary" title={TOOLTIPS.open} icon={<FolderIcon />} label="Open" onClick={after(props.onOpen, done)} />
        <ActionButton
          class="btn btn-secondary"
          title={TOOLTIPS.save}
          icon={<SaveIcon />}
          label="Save"
          onClick={after(props.onSave, done)}
          onDblClick={after(props.onSaveAs, done)}
        />
        <ActionButton
          class="btn btn-primary"
          title={TOOLTIPS.compile}
          icon={<PlayIcon />}
          label="Compile"
          onClick={after(props.onCompile, done)}
          disabled={props.isCompiling}
          busyLabel="Compiling..."
        />
        <ActionButton
          class="btn btn-secondary"
          title={TOOLTIPS.exportPdf}
          icon={<DownloadIcon />}
          label="Export PDF"
          onClick={after(props.onExport, done)}
          disabled={!props.hasPdf}
        />
        <ActionButton
          class="btn btn-secondary"
          title={TOOLTIPS.insertImage}
          icon={<ImageIcon />}
          label="Insert from Image"
          onClick={after(props.onInsertImage, done)}
          disabled={props.isTranslating}
          busyLabel="Translating..."
        />
      </div>
      <div class="toolbar-right">
        <IconButton
          title={dark ? TOOLTIPS.toLight : TOOLTIPS.toDark}
          icon={dark ? <SunIcon /> : <MoonIcon />}
          onClick={after(props.onToggleTheme, done)}
        />
        <IconButton title={TOOLTIPS.settings} icon={<GearIcon />} onClick={props.onOpenSettings} />
      </div>
    </div>
  );
}
