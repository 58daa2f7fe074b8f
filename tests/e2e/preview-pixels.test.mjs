// The preview's pages against pdftoppm's at device-pixel ratio 1 (tests/e2e/preview-pixels.mjs).
import { previewAgainstPdftoppm } from "./preview-pixels.mjs";

previewAgainstPdftoppm(1);
