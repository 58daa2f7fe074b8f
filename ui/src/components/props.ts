// The properties App hands each child: the children draw these and report back, nothing more.

export type Theme = string;

export interface ToolbarProps {
  onOpen: () => void;
  onSave: () => void;
  onSaveAs: () => void;
  onCompile: () => void;
  onExport: () => void;
  onInsertImage: () => void;
  onOpenSettings: () => void;
  onToggleTheme: () => void;
  theme: Theme;
  currentPath: string | null;
  hasPdf: boolean;
  isCompiling: boolean;
  isTranslating: boolean;
  // Called after the action of every button but Settings, whose dialog takes over.
  onAfterAction?: () => void;
}

export interface ErrorLogProps {
  error: string | null;
  onDismiss: () => void;
}

// A range counted from 1, as the code editor reports its selection.
export interface EditorRange {
  startLineNumber: number;
  startColumn: number;
  endLineNumber: number;
  endColumn: number;
}

export interface EditorEdit {
  range: EditorRange;
  text: string;
  forceMoveMarkers: boolean;
}

// The three operations of the editor instance that the image insertion uses.
export interface EditorInstance {
  getSelection(): EditorRange | null;
  executeEdits(source: string, edits: EditorEdit[]): unknown;
  focus(): void;
}

export interface LatexEditorProps {
  value: string;
  onChange: (text: string) => void;
  // The compile flow: the editor binds it to Ctrl+Enter.
  onSave: () => void;
  onSaveFile: () => void;
  onOpenFile: () => void;
  theme: Theme;
  onEditorMount?: (editor: EditorInstance) => void;
  // Changes with each Open: the editor then starts a fresh undo history for `value`.
  documentId?: number;
}

export interface PdfViewerProps {
  pdfBase64: string | null;
}

export interface SettingsModalProps {
  onClose: () => void;
  onSaved?: () => void;
}
