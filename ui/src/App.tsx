import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { CSSProperties } from 'preact';
import { Divider } from './components/Divider';
import { ErrorLog } from './components/ErrorLog';
import { TOAST_MS, Toast } from './components/Toast';
import { Toolbar } from './components/Toolbar';
import type { EditorInstance } from './components/props';
import {
  CompileGate,
  DialogGuard,
  compileDocument,
  exportPdf,
  openDocument,
  saveDocument,
  saveDocumentAs,
  type DocumentEffects,
} from './flows/document';
import { LatexEditor } from './editor/LatexEditor';
import { PdfViewer } from './preview/PdfViewer';
import {
  closeSettings,
  insertFromImage,
  resumePendingImage,
  type ImageFlowState,
} from './flows/image';
import { SettingsModal } from './settings/SettingsModal';
import { UnsavedQuestion, type UnsavedDocument } from './flows/unsaved';
import { storeTheme, storedTheme, toggledTheme } from './theme';

export const DEFAULT_DOCUMENT = `\\documentclass{article}
\\usepackage{amsmath}
\\usepackage{amssymb}

\\title{My Document}
\\author{Author}
\\date{\\today}

\\begin{document}

\\maketitle

\\section{Introduction}

Hello, world! Here is the quadratic formula:

\\begin{equation}
  x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}
\\end{equation}

\\end{document}
`;

// The editor pane's flex share once the divider has been dragged; the preview takes the rest.
function paneStyle(share: number | null, side: 'editor' | 'preview'): CSSProperties | undefined {
  if (share === null) return undefined;
  return { flexGrow: side === 'editor' ? share : 1 - share };
}

export function App() {
  const [source, setSource] = useState(DEFAULT_DOCUMENT);
  const [savedText, setSavedText] = useState(DEFAULT_DOCUMENT);
  const [currentPath, setCurrentPath] = useState<string | null>(null);
  const [pdfBase64, setPdfBase64] = useState<string | null>(null);
  const [isCompiling, setIsCompiling] = useState(false);
  const [isTranslating, setIsTranslating] = useState(false);
  const [compileError, setCompileError] = useState<string | null>(null);
  const [toastText, setToastText] = useState<string | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [theme, setTheme] = useState(storedTheme);
  const [split, setSplit] = useState<number | null>(null);

  // Kept without redrawing: only the insertion of recognised LaTeX reads it.
  const editorRef = useRef<EditorInstance | null>(null);
  const compiles = useRef(new CompileGate()).current;
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The image that waits for a key: a reference, so each one is taken at most once.
  const pendingImagePath = useRef<string | null>(null);
  const translationsInFlight = useRef(0);
  // Counted up by each Open: the editor starts a fresh undo history, and a translation asked
  // for the document before is not inserted. The reference serves flows in flight.
  const documentId = useRef(0);
  const [editorDocument, setEditorDocument] = useState(0);
  const saveDialogs = useRef(new DialogGuard()).current;

  const showToast = useCallback((text: string, ms: number = TOAST_MS) => {
    setToastText(text);
    if (toastTimer.current !== null) clearTimeout(toastTimer.current);
    toastTimer.current = setTimeout(() => {
      toastTimer.current = null;
      setToastText(null);
    }, ms);
  }, []);

  const fx: DocumentEffects = {
    setSource,
    startDocument: () => setEditorDocument(++documentId.current),
    setSavedText,
    setCurrentPath,
    setPdfBase64,
    setCompileError,
    setIsCompiling,
    showToast,
  };
  const doc = { source, currentPath };

  // The document of the latest render: the shell may ask to close at any moment.
  const unsavedDoc = useRef<UnsavedDocument | null>(null);
  unsavedDoc.current = { source, savedText, currentPath, save: () => saveDocument(doc, saveDialogs, fx) };
  const unsaved = useRef(new UnsavedQuestion(() => unsavedDoc.current!)).current;
  useEffect(() => unsaved.installCloseHook(), [unsaved]);

  const onCompile = () => void compileDocument(source, compiles, fx);
  const onOpen = () => void unsaved.afterAsking('open', () => openDocument(compiles, fx));
  const onSave = () => void saveDocument(doc, saveDialogs, fx);
  const onSaveAs = () => void saveDocumentAs(doc, saveDialogs, fx);
  const onExport = () => void exportPdf(pdfBase64, fx);

  const onToggleTheme = () => {
    const next = toggledTheme(theme);
    setTheme(next);
    storeTheme(next);
  };

  const image: ImageFlowState = {
    editorRef,
    pendingImagePath,
    translationsInFlight,
    documentId,
    setIsTranslating,
    setSettingsOpen,
    setSource,
    showToast,
  };
  const onInsertImage = () => void insertFromImage(image);

  return (
    <div class="app" data-theme={theme}>
      <Toolbar
        onOpen={onOpen}
        onSave={onSave}
        onSaveAs={onSaveAs}
        onCompile={onCompile}
        onExport={onExport}
        onInsertImage={onInsertImage}
        onOpenSettings={() => setSettingsOpen(true)}
        onToggleTheme={onToggleTheme}
        theme={theme}
        currentPath={currentPath}
        hasPdf={pdfBase64 !== null}
        isCompiling={isCompiling}
        isTranslating={isTranslating}
        onAfterAction={() => editorRef.current?.focus()}
      />
      <div class="main-pane">
        <div class="editor-pane" style={paneStyle(split, 'editor')}>
          <LatexEditor
            value={source}
            onChange={setSource}
            onSave={onCompile}
            onSaveFile={onSave}
            onOpenFile={onOpen}
            theme={theme}
            documentId={editorDocument}
            onEditorMount={(editor) => {
              editorRef.current = editor;
            }}
          />
          <ErrorLog error={compileError} onDismiss={() => setCompileError(null)} />
        </div>
        <Divider onResize={setSplit} />
        <div class="preview-pane" style={paneStyle(split, 'preview')}>
          <PdfViewer pdfBase64={pdfBase64} />
        </div>
      </div>
      <Toast text={toastText} />
      {settingsOpen && (
        <SettingsModal onClose={() => closeSettings(image)} onSaved={() => void resumePendingImage(image)} />
      )}
    </div>
  );
}
