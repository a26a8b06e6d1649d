// Modal calls: message boxes and the file choosers. Each shows a modal GTK dialog
// and runs the platform's modal loop until it is answered, so that timer ticks and
// paints still reach the window procedures meanwhile.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/gtk/gtk_internal.h"

namespace {

struct GtkPlatformAnswer {
  bool answered;
  gint response;
};

void GtkPlatformOnResponse(GtkDialog*, gint response, gpointer data) {
  auto* answer = static_cast<GtkPlatformAnswer*>(data);
  answer->answered = true;
  answer->response = response;
}

// Destroyed before it was answered (with its parent): that ends it as a cancel.
void GtkPlatformOnDialogDestroyed(GtkWidget*, gpointer data) {
  auto* answer = static_cast<GtkPlatformAnswer*>(data);
  if (!answer->answered) *answer = GtkPlatformAnswer{true, GTK_RESPONSE_NONE};
}

// The window a dialog stands over: its owner, or else any window of the program,
// so that the window manager keeps the dialog above it.
GtkWindow* GtkPlatformDialogParent(HWND owner) {
  if (WindowIsLive(owner)) return GTK_WINDOW(GtkPlatformWindowOf(owner)->toplevel);
  for (const auto& w : Platform.windows) {
    if (!w->destroyed) return GTK_WINDOW(GtkPlatformWindowOf(w.get())->toplevel);
  }
  return nullptr;
}

// Shows `dialog` modally and runs the modal loop until it is answered; a quit
// message posted meanwhile ends it as a cancel. Escape and the close box answer
// GTK_RESPONSE_DELETE_EVENT, after which GTK would destroy the dialog itself;
// here it stays, so that the caller can still read it, and the reference taken
// here keeps its memory even if its parent takes it down: GtkPlatformEndDialog
// destroys it and drops that reference.
gint GtkPlatformRunDialog(GtkWidget* dialog) {
  g_object_ref(dialog);
  GtkPlatformAnswer answer{false, GTK_RESPONSE_NONE};
  gulong responded = g_signal_connect(dialog, "response", G_CALLBACK(GtkPlatformOnResponse), &answer);
  gulong destroyed = g_signal_connect(dialog, "destroy", G_CALLBACK(GtkPlatformOnDialogDestroyed), &answer);
  gulong kept = g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_present(GTK_WINDOW(dialog));
  GtkPlatformRunModalLoop(&answer.answered);
  g_signal_handler_disconnect(dialog, responded);
  g_signal_handler_disconnect(dialog, destroyed);
  g_signal_handler_disconnect(dialog, kept);
  return answer.response;
}

void GtkPlatformEndDialog(GtkWidget* dialog) {
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT type) {
  constexpr GtkDialogFlags modal = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  const bool yesNo = (type & MB_TYPEMASK) == MB_YESNO;
  const std::string caption = GtkPlatformShownText(title);
  GtkWidget* box = yesNo ? gtk_dialog_new_with_buttons(caption.c_str(), GtkPlatformDialogParent(owner), modal, "_Yes",
                                                       GTK_RESPONSE_YES, "_No", GTK_RESPONSE_NO, nullptr)
                         : gtk_dialog_new_with_buttons(caption.c_str(), GtkPlatformDialogParent(owner), modal, "_OK",
                                                       GTK_RESPONSE_OK, nullptr);
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(box), !yesNo ? GTK_RESPONSE_OK
                                                   : (type & MB_DEFBUTTON2) ? GTK_RESPONSE_NO : GTK_RESPONSE_YES);
  atk_object_set_role(gtk_widget_get_accessible(box), ATK_ROLE_ALERT);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  if ((type & MB_ICONMASK) == MB_ICONWARNING) {
    // Adwaita ships the warning sign as a symbolic icon only; older themes as a full-colour one.
    const char* names[] = {"dialog-warning", "dialog-warning-symbolic", nullptr};
    GIcon* icon = g_themed_icon_new_from_names(const_cast<char**>(names), -1);
    GtkWidget* image = gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_DIALOG);
    g_object_unref(icon);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  }
  GtkWidget* label = gtk_label_new(GtkPlatformShownText(text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), row, TRUE, TRUE, 0);
  gtk_widget_show_all(row);

  gint response = GtkPlatformRunDialog(box);
  GtkPlatformEndDialog(box);
  if (!yesNo) return IDOK;  // one button; closing the box answers it too
  return response == GTK_RESPONSE_YES ? IDYES : IDNO;
}

// ---- File choosers -----------------------------------------------------------

namespace {

// File patterns match regardless of case, as the system this interface comes
// from matches them, and "*.*" means every file, with or without a dot.
std::string GtkPlatformCaselessPattern(const std::string& pattern) {
  if (pattern == "*.*") return "*";
  std::string caseless;
  for (char c : pattern) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      caseless += '[';
      caseless += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      caseless += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      caseless += ']';
    } else {
      caseless += c;
    }
  }
  return caseless;
}

// Adds the filter list (description/pattern pairs, patterns separated by ";") and
// selects the pair that `index` names, counted from 1 (0: the first).
void GtkPlatformAddFilters(GtkFileChooser* chooser, const char* pairs, DWORD selectedIndex) {
  const char* entry = pairs;
  GtkFileFilter* selected = nullptr;
  for (DWORD index = 1; entry != nullptr && *entry; ++index) {
    const char* description = entry;
    const char* patterns = description + std::strlen(description) + 1;
    if (*patterns == '\0') break;  // a description without a pattern ends the list
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, description);
    std::string list = patterns;
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) gtk_file_filter_add_pattern(filter, GtkPlatformCaselessPattern(list.substr(start, end - start)).c_str());
      start = end + 1;
    }
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
    if (index == std::max<DWORD>(selectedIndex, 1)) selected = filter;
    entry = patterns + std::strlen(patterns) + 1;
  }
  if (selected != nullptr) gtk_file_chooser_set_filter(chooser, selected);
}

// Opens the chooser in the record's initial folder (relative to the current one),
// or in the current folder, with the record's path as its first choice; a save
// chooser whose path names a folder opens in that folder.
void GtkPlatformStartIn(GtkFileChooser* chooser, const OPENFILENAMEA* ofn, bool saving) {
  gchar* here = g_get_current_dir();
  const char* initial = ofn->lpstrInitialDir && *ofn->lpstrInitialDir ? ofn->lpstrInitialDir : ".";
  gchar* folder = g_canonicalize_filename(initial, here);
  bool named = ofn->lpstrFile != nullptr && *ofn->lpstrFile;
  if (saving && named && std::strchr(ofn->lpstrFile, '/') != nullptr) {
    gchar* pathFolder = g_path_get_dirname(ofn->lpstrFile);
    gchar* canonical = g_canonicalize_filename(pathFolder, folder);
    g_free(folder);
    g_free(pathFolder);
    folder = canonical;
  }
  gtk_file_chooser_set_current_folder(chooser, folder);
  if (named) {
    if (saving) {
      // The name field holds UTF-8: a name in another encoding is shown as GTK
      // shows such file names.
      gchar* name = g_path_get_basename(ofn->lpstrFile);
      gchar* shown = g_filename_display_name(name);
      gtk_file_chooser_set_current_name(chooser, shown);
      g_free(shown);
      g_free(name);
    } else {
      gchar* path = g_canonicalize_filename(ofn->lpstrFile, folder);
      gtk_file_chooser_set_filename(chooser, path);
      g_free(path);
    }
  }
  g_free(folder);
  g_free(here);
}

// The chooser's answer into the record's file buffer: its path when accepted, none otherwise.
BOOL GtkPlatformReturnPath(GtkFileChooser* chooser, OPENFILENAMEA* ofn, bool accepted) {
  gchar* path = accepted ? gtk_file_chooser_get_filename(chooser) : nullptr;
  BOOL fits = DialogReturnPath(ofn, path);
  g_free(path);
  return fits;
}

// The file chooser widget inside a chooser dialog, or null.
GtkWidget* GtkPlatformChooserWidgetIn(GtkWidget* widget) {
  if (GTK_IS_FILE_CHOOSER_WIDGET(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = GtkPlatformChooserWidgetIn(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

// GTK's file chooser widget sets a timeout (150 ms) whenever its name entry
// changes, and removes it only when the widget is finalized, not when it is
// destroyed. A chooser destroyed within that time, while GTK's own references
// keep the widget alive, then runs it on its destroyed file list
// ("gtk_tree_view_get_selection: assertion 'GTK_IS_TREE_VIEW (tree_view)'
// failed" and more). So an answered chooser is hidden at once and destroyed
// later, once no timeout of its widget is pending.
gboolean GtkPlatformDestroyWhenDone(gpointer data) {
  GtkWidget* chooser = static_cast<GtkWidget*>(data);
  GtkWidget* widget = GtkPlatformChooserWidgetIn(chooser);
  if (widget != nullptr && g_main_context_find_source_by_funcs_user_data(nullptr, &g_timeout_funcs, widget))
    return G_SOURCE_CONTINUE;
  GtkPlatformEndDialog(chooser);
  return G_SOURCE_REMOVE;
}

void GtkPlatformEndChooser(GtkWidget* chooser) {
  gtk_widget_hide(chooser);
  g_timeout_add(50, GtkPlatformDestroyWhenDone, chooser);
}

GtkWidget* GtkPlatformNewChooser(HWND owner, const OPENFILENAMEA* ofn, GtkFileChooserAction action,
                                 const char* defaultTitle, const char* acceptLabel) {
  GtkWidget* chooser = gtk_file_chooser_dialog_new(ofn->lpstrTitle ? ofn->lpstrTitle : defaultTitle,
                                                   GtkPlatformDialogParent(owner), action, "_Cancel",
                                                   GTK_RESPONSE_CANCEL, acceptLabel, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  return chooser;
}

}  // namespace

BOOL PlatformOpenFileDialog(HWND owner, OPENFILENAMEA* ofn) {
  if (ofn == nullptr) return FALSE;
  GtkWidget* chooser = GtkPlatformNewChooser(owner, ofn, GTK_FILE_CHOOSER_ACTION_OPEN, "Open", "_Open");
  GtkPlatformAddFilters(GTK_FILE_CHOOSER(chooser), ofn->lpstrFilter, ofn->nFilterIndex);
  GtkPlatformStartIn(GTK_FILE_CHOOSER(chooser), ofn, false);
  BOOL chosen = GtkPlatformReturnPath(GTK_FILE_CHOOSER(chooser), ofn, GtkPlatformRunDialog(chooser) == GTK_RESPONSE_ACCEPT);
  GtkPlatformEndChooser(chooser);
  return chosen;
}

// ---- The save chooser's choices ------------------------------------------------

namespace {

struct GtkPlatformSaveWidgets {
  const PlatformSaveChoices* choices;
  GtkFileChooser* chooser;
  GtkWidget *format, *bits, *quality, *mode, *page, *dither;
  int shownFormat;  // the format chosen before the last change
};

bool GtkPlatformEndsIn(const std::string& name, const char* extension) {
  size_t n = std::strlen(extension);
  return n > 0 && name.size() > n && g_ascii_strcasecmp(name.c_str() + name.size() - n, extension) == 0;
}

// Another format chosen: a name that ends in the last one's extension takes the new one's.
void GtkPlatformRenameForFormat(GtkPlatformSaveWidgets& w, int format) {
  const PlatformSaveChoices& choices = *w.choices;
  gchar* typed = gtk_file_chooser_get_current_name(w.chooser);
  std::string name = typed ? typed : "";
  g_free(typed);
  const char* last = choices.formats[w.shownFormat].extension;
  if (last != nullptr && GtkPlatformEndsIn(name, last) && choices.formats[format].extension != nullptr) {
    name.replace(name.size() - std::strlen(last), std::string::npos, choices.formats[format].extension);
    gtk_file_chooser_set_current_name(w.chooser, name.c_str());
  }
  w.shownFormat = format;
}

const PlatformSaveFormat& GtkPlatformChosenFormat(const GtkPlatformSaveWidgets& w) {
  int index = gtk_combo_box_get_active(GTK_COMBO_BOX(w.format));
  return w.choices->formats[index < 0 ? 0 : index];
}

// Fills the depths of the chosen format, choosing `bits` or the least one above
// it that the format offers (its deepest when none is).
void GtkPlatformFillBits(GtkPlatformSaveWidgets& w, int32_t bits) {
  const PlatformSaveFormat& format = GtkPlatformChosenFormat(w);
  GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(w.bits);
  gtk_combo_box_text_remove_all(combo);
  int active = format.bitsCount - 1;
  for (int i = format.bitsCount - 1; i >= 0; --i) {
    if (format.bitsPerPixel[i] >= bits) active = i;  // fewest bits first
  }
  for (int i = 0; i < format.bitsCount; ++i) {
    gtk_combo_box_text_append_text(combo, std::to_string(format.bitsPerPixel[i]).c_str());
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
  gtk_widget_set_sensitive(w.quality, format.hasQuality);
}

int32_t GtkPlatformChosenBits(const GtkPlatformSaveWidgets& w) {
  const PlatformSaveFormat& format = GtkPlatformChosenFormat(w);
  int index = gtk_combo_box_get_active(GTK_COMBO_BOX(w.bits));
  return index >= 0 && index < format.bitsCount ? format.bitsPerPixel[index] : 0;
}

// The file type listed: the filter of the format chosen, the n-th as added.
GtkFileFilter* GtkPlatformFilterOf(GtkFileChooser* chooser, int format) {
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  auto* filter = static_cast<GtkFileFilter*>(g_slist_nth_data(filters, static_cast<guint>(format)));
  g_slist_free(filters);
  return filter;
}

void GtkPlatformOnFormatChanged(GtkComboBox* combo, gpointer data) {
  auto* w = static_cast<GtkPlatformSaveWidgets*>(data);
  GtkPlatformFillBits(*w, w->choices->imageBits);
  int format = gtk_combo_box_get_active(combo);
  if (format < 0) return;
  GtkPlatformRenameForFormat(*w, format);
  GtkFileFilter* filter = GtkPlatformFilterOf(w->chooser, format);
  if (filter != nullptr && filter != gtk_file_chooser_get_filter(w->chooser)) gtk_file_chooser_set_filter(w->chooser, filter);
}

// Another file type listed: the format of that type is chosen.
void GtkPlatformOnFilterChanged(GObject*, GParamSpec*, gpointer data) {
  auto* w = static_cast<GtkPlatformSaveWidgets*>(data);
  GtkFileFilter* shown = gtk_file_chooser_get_filter(w->chooser);
  for (int i = 0; i < w->choices->formatCount; ++i) {
    if (GtkPlatformFilterOf(w->chooser, i) == shown && gtk_combo_box_get_active(GTK_COMBO_BOX(w->format)) != i) {
      gtk_combo_box_set_active(GTK_COMBO_BOX(w->format), i);
    }
  }
}

const PlatformSaveMode& GtkPlatformChosenMode(const GtkPlatformSaveWidgets& w) {
  int index = gtk_combo_box_get_active(GTK_COMBO_BOX(w.mode));
  return w.choices->modes[index < 0 ? 0 : index];
}

void GtkPlatformOnModeChanged(GtkComboBox*, gpointer data) {
  auto* w = static_cast<GtkPlatformSaveWidgets*>(data);
  gtk_widget_set_sensitive(w->page, GtkPlatformChosenMode(*w).namesPage);
}

void GtkPlatformAttach(GtkGrid* grid, const char* text, GtkWidget* field, int column, int row) {
  GtkWidget* label = gtk_label_new_with_mnemonic(text);
  gtk_label_set_xalign(GTK_LABEL(label), 1);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), field);
  gtk_grid_attach(grid, label, column, row, 1, 1);
  gtk_grid_attach(grid, field, column + 1, row, 1, 1);
}

// The choices below the file list: format, depth, quality, page mode, page, dither.
GtkWidget* GtkPlatformSaveChoicesWidget(GtkPlatformSaveWidgets& w) {
  const PlatformSaveChoices& choices = *w.choices;
  w.format = gtk_combo_box_text_new();
  int format = 0;
  for (int i = 0; i < choices.formatCount; ++i) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.format), choices.formats[i].name);
    if (choices.formats[i].code == choices.format) format = i;
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(w.format), format);
  w.shownFormat = format;
  w.bits = gtk_combo_box_text_new();
  w.quality = gtk_spin_button_new_with_range(std::min(choices.bestQuality, choices.worstQuality),
                                             std::max(choices.bestQuality, choices.worstQuality), 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.quality), choices.quality);
  const std::string qualityTip = std::to_string(choices.bestQuality) + " is the best quality, " +
                                 std::to_string(choices.worstQuality) + " gives the smallest files";
  gtk_widget_set_tooltip_text(w.quality, qualityTip.c_str());
  GtkPlatformFillBits(w, choices.bitsPerPixel);

  w.mode = gtk_combo_box_text_new();
  int mode = 0;
  for (int i = 0; i < choices.modeCount; ++i) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.mode), choices.modes[i].name);
    if (choices.modes[i].code == choices.mode) mode = i;
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(w.mode), mode);
  w.page = gtk_spin_button_new_with_range(1, std::max(1, choices.mostPages), 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.page), choices.count);
  GtkPlatformOnModeChanged(GTK_COMBO_BOX(w.mode), &w);
  w.dither = gtk_check_button_new_with_mnemonic("_Dither");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.dither), choices.dither != 0);

  g_signal_connect(w.format, "changed", G_CALLBACK(GtkPlatformOnFormatChanged), &w);
  g_signal_connect(w.mode, "changed", G_CALLBACK(GtkPlatformOnModeChanged), &w);

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
  GtkPlatformAttach(GTK_GRID(grid), "F_ormat:", w.format, 0, 0);
  GtkPlatformAttach(GTK_GRID(grid), "_Bits per pixel:", w.bits, 2, 0);
  GtkPlatformAttach(GTK_GRID(grid), "_Quality:", w.quality, 0, 1);
  gtk_grid_attach(GTK_GRID(grid), w.dither, 3, 1, 1, 1);
  GtkPlatformAttach(GTK_GRID(grid), "_Pages:", w.mode, 0, 2);
  GtkPlatformAttach(GTK_GRID(grid), "Pa_ge:", w.page, 2, 2);
  gtk_widget_show_all(grid);
  return grid;
}

}  // namespace

BOOL PlatformSaveFileDialog(HWND owner, OPENFILENAMEA* ofn, PlatformSaveChoices* choices) {
  if (ofn == nullptr || choices == nullptr || choices->formats == nullptr || choices->formatCount < 1 ||
      choices->modes == nullptr || choices->modeCount < 1)
    return FALSE;
  GtkWidget* chooser = GtkPlatformNewChooser(owner, ofn, GTK_FILE_CHOOSER_ACTION_SAVE, "Save As", "_Save");
  GtkPlatformStartIn(GTK_FILE_CHOOSER(chooser), ofn, true);
  GtkPlatformSaveWidgets w{choices, GTK_FILE_CHOOSER(chooser), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
  gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(chooser), GtkPlatformSaveChoicesWidget(w));
  // The file types: each format's patterns, that of the format chosen listed.
  std::string types;
  for (int i = 0; i < choices->formatCount; ++i) {
    const PlatformSaveFormat& format = choices->formats[i];
    types.append(format.name).append(1, '\0').append(format.patterns ? format.patterns : "*").append(1, '\0');
  }
  GtkPlatformAddFilters(GTK_FILE_CHOOSER(chooser), types.c_str(), static_cast<DWORD>(w.shownFormat + 1));
  g_signal_connect(chooser, "notify::filter", G_CALLBACK(GtkPlatformOnFilterChanged), &w);

  BOOL chosen = GtkPlatformReturnPath(GTK_FILE_CHOOSER(chooser), ofn, GtkPlatformRunDialog(chooser) == GTK_RESPONSE_ACCEPT);
  if (chosen) {
    choices->format = GtkPlatformChosenFormat(w).code;
    choices->bitsPerPixel = GtkPlatformChosenBits(w);
    choices->quality = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.quality));
    choices->mode = GtkPlatformChosenMode(w).code;
    choices->count = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.page));
    choices->dither = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.dither)) ? 1 : 0;
  }
  // The chooser outlives this call (GtkPlatformEndChooser); the choices' handlers do not.
  g_signal_handlers_disconnect_by_data(w.format, &w);
  g_signal_handlers_disconnect_by_data(w.mode, &w);
  GtkPlatformEndChooser(chooser);
  return chosen;
}
