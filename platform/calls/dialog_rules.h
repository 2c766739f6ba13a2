// The page dialogs' texts and what each way of ending a dialog answers to the page. Shared by
// both platform sides; the numbers are AppKit's modal responses, which the GTK side reuses.
#pragma once

namespace vtl::dialogs {

inline constexpr const char* sendButton = "Envoyer";  // the file chooser's confirming button
// The file chooser's own title on GTK, where an untitled dialog shows the program's id; AppKit's
// open panel has a title of its own in the system's language.
inline constexpr const char* chooserTitle = "Envoyer des fichiers";
inline constexpr const char* okButton = "OK";         // the confirmation's first button
inline constexpr const char* cancelButton = "Annuler";

inline constexpr long modalResponseOK = 1;          // the file chooser ended with "Envoyer"
inline constexpr long firstButtonReturn = 1000;     // "OK"
inline constexpr long secondButtonReturn = 1001;    // "Annuler"

// The chosen files go to the page only after "Envoyer"; every other ending gives no list at all
// (never an empty one).
inline bool sendsFiles(long response) { return response == modalResponseOK; }

// A confirmation is a yes only through its first button; any other response is a no.
inline bool confirmed(long response) { return response == firstButtonReturn; }

}  // namespace vtl::dialogs
