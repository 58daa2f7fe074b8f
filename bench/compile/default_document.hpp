// The document a new editor starts with, as the compile benchmarks typeset it.
#pragma once

inline constexpr const char* kDefaultDocument =
    "\\documentclass{article}\n\\usepackage{amsmath}\n\\usepackage{amssymb}\n\n"
    "\\title{My Document}\n\\author{Author}\n\\date{\\today}\n\n\\begin{document}\n\n"
    "\\maketitle\n\n\\section{Introduction}\n\nHello, world! Here is the quadratic formula:\n\n"
    "\\begin{equation}\n  x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}\n\\end{equation}\n\n"
    "\\end{document}\n";
