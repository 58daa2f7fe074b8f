// The preview's pages against pdftoppm's at device-pixel ratio 2, on a display of its own
// (tests/e2e/preview-pixels.mjs); a file of its own, so each stays well inside ctest's limit.
import { previewAgainstPdftoppm } from "./preview-pixels.mjs";

previewAgainstPdftoppm(2);
