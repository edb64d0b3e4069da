// Where the program's file dialogs start: each kind of file in the folder the user last chose one
// of that kind in (kept in the settings file, Option.ini's section "Folders", across starts of
// the program), else in the user's home, never in the folder the program was started from.
#pragma once

#include <QString>

#include "editors/DravikExport.h"

namespace QVFileFolders {

enum Kind { ReportFiles, Pictures, PdfFiles };

// The folder a dialog for the kind starts in: the last one chosen while it still exists, else the
// user's home.
DRAVIK_EXPORT QString StartFolder(Kind kind);
// Notes a file the user chose for the kind: its folder, and for a PDF file its whole name.
DRAVIK_EXPORT void Chosen(Kind kind, const QString& file);
// The PDF file a dialog proposes: the last one chosen, else one named after the document (or
// "print") in the start folder of PDF files.
DRAVIK_EXPORT QString ProposedPdf(const QString& docName);

} // namespace QVFileFolders
