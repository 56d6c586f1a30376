// The dialog facility: file and folder pickers and message boxes, each answered when the user closes it.
// The loop keeps running meanwhile, so commands, events and previews go on being served.
#include <fstream>

#include "shell/dialog_folder.h"
#include "shell/gtk_app.h"

namespace pictrail::shell {

namespace {

struct ChooserCall {
  Reply reply;
  bool multiple = false;
};

std::string text_or(const Json& args, const char* name, std::string fallback) {
  auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag(const Json& args, const char* name) {
  auto it = args.find(name);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// filters: [{name, extensions: ["jpg", "cr3"]}]
void add_filters(GtkFileChooser* chooser, const Json& args) {
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return;
  for (const auto& entry : *filters) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_or(entry, "name", "").c_str());
    if (auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array()) {
      for (const auto& ext : *extensions) {
        if (!ext.is_string()) continue;
        // Case-insensitive patterns: cameras write both IMG_0001.CR3 and img_0001.cr3.
        std::string pattern = "*.";
        for (char ch : ext.get<std::string>()) {
          if (g_ascii_isalpha(ch)) {
            pattern += '[';
            pattern += g_ascii_tolower(ch);
            pattern += g_ascii_toupper(ch);
            pattern += ']';
          } else {
            pattern += ch;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

void set_default_path(GtkFileChooser* chooser, const Json& args, bool saving) {
  std::string path = text_or(args, "defaultPath", "");
  if (path.empty()) return;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
  } else if (saving) {
    gchar* dir = g_path_get_dirname(path.c_str());
    gchar* base = g_path_get_basename(path.c_str());
    if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
    gtk_file_chooser_set_current_name(chooser, base);
    g_free(dir);
    g_free(base);
  } else {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<ChooserCall*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    call->reply.resolve(nullptr);  // cancelled
  } else if (call->multiple) {
    Json paths = Json::array();
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = names; it; it = it->next) paths.push_back(static_cast<const char*>(it->data));
    g_slist_free_full(names, g_free);
    call->reply.resolve(paths);
  } else {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    call->reply.resolve(name ? Json(name) : Json(nullptr));
    g_free(name);
  }
  delete call;
  g_object_unref(dialog);
}

// A folder dialog starts in the last chosen folder's parent with that folder selected (the page gives it as
// defaultPath), else in the Pictures folder, else at home.
void start_in(GtkFileChooser* chooser, const std::string& start, const Json& args) {
  gtk_file_chooser_set_current_folder(chooser, start.c_str());
  std::string last = text_or(args, "defaultPath", "");
  if (!last.empty() && g_file_test(last.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_select_filename(chooser, last.c_str());
}

void show_chooser(OpCall& c, GtkFileChooserAction action, const char* accept, bool multiple,
                  const std::string& folder_start = {}) {
  bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  std::string title = text_or(c.args, "title", saving ? "Save" : "Open");
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), c.window.window, action, accept, "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  add_filters(GTK_FILE_CHOOSER(chooser), c.args);
  if (folder_start.empty()) {
    set_default_path(GTK_FILE_CHOOSER(chooser), c.args, saving);
  } else {
    start_in(GTK_FILE_CHOOSER(chooser), folder_start, c.args);
  }
  auto* call = new ChooserCall{c.reply, multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

// {directory?, multiple?, title?, defaultPath?, filters?} -> a path, a list of paths (multiple), or null. For a
// folder, defaultPath is the folder chosen last.
void dialog_open(OpCall& c) {
  bool multiple = flag(c.args, "multiple");
  bool directory = flag(c.args, "directory");
  std::string folder_start;
  if (directory) {
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    folder_start = dialog_start_folder(text_or(c.args, "defaultPath", ""), pictures ? pictures : "", g_get_home_dir());
    // End-to-end tests cannot see a native dialog: they read where it would start from this file.
    if (const auto& report = c.app.dialog_start_report_for_test())
      std::ofstream(*report, std::ios::trunc) << folder_start;
  }
  if (const auto& answer = c.app.dialog_answer_for_test()) {
    // End-to-end tests cannot reach a native dialog: they set the answer in the environment.
    if (answer->empty()) return c.reply.resolve(nullptr);
    return c.reply.resolve(multiple ? Json::array({*answer}) : Json(*answer));
  }
  show_chooser(c, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
               directory ? "_Select" : "_Open", multiple, folder_start);
}

// {title?, defaultPath?, filters?} -> a path or null.
void dialog_save(OpCall& c) { show_chooser(c, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", false); }

// {message, title?, kind?: "info" | "warning" | "error", buttons?: "ok" | "okCancel" | "yesNo"} -> true when
// the user chose OK or Yes, false otherwise.
void dialog_message(OpCall& c) {
  std::string kind = text_or(c.args, "kind", "info");
  std::string buttons = text_or(c.args, "buttons", "ok");
  GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                        : kind == "warning" ? GTK_MESSAGE_WARNING
                                            : GTK_MESSAGE_INFO;
  GtkButtonsType set = buttons == "okCancel" ? GTK_BUTTONS_OK_CANCEL
                       : buttons == "yesNo"  ? GTK_BUTTONS_YES_NO
                                             : GTK_BUTTONS_OK;
  GtkWidget* dialog =
      gtk_message_dialog_new(c.window.window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                             set, "%s", text_or(c.args, "message", "").c_str());
  std::string title = text_or(c.args, "title", "");
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* reply = new Reply(c.reply);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* answer = static_cast<Reply*>(data);
                     answer->resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                     delete answer;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   reply);
  gtk_widget_show(dialog);
}

}  // namespace pictrail::shell
