#include "Platform/CrashReportDialog.h"

#include "Platform/PlatformLog.h"
#include "Platform/Video.h"

#include <gtk/gtk.h>

namespace Platform {

namespace {

int s_TestAnswer = 0;

// Text views need valid UTF-8; a log may hold anything.
std::string ValidUtf8(const std::string& text)
{
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid ? valid : "";
    g_free(valid);
    return out;
}

GtkWidget* FileExpander(const std::string& name, const std::string& content)
{
    GtkWidget* expander = gtk_expander_new(name.c_str());
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scroller, 520, 180);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
    const std::string text = ValidUtf8(content);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(),
                             static_cast<gint>(text.size()));
    gtk_container_add(GTK_CONTAINER(scroller), view);
    gtk_container_add(GTK_CONTAINER(expander), scroller);
    return expander;
}

} // namespace

int ShowCrashReportDialog(const CrashReportPreview& preview)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        LogMessage("Crash report: no display for the report dialog; nothing sent\n");
        return kCrashReportDontSend;
    }
    EndProcessOnLostDisplay();
    GtkWidget* dialog = gtk_dialog_new_with_buttons("Error", nullptr, GTK_DIALOG_MODAL, "Don't send",
                                                    kCrashReportDontSend, "Send Error Report", kCrashReportSend,
                                                    nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kCrashReportSend);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(area), 10);
    gtk_box_set_spacing(GTK_BOX(area), 8);

    for (const std::string* text : {&preview.firstText, &preview.secondText}) {
        GtkWidget* label = gtk_label_new(text->c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
    }
    const std::string where = "The report goes to " + preview.destination + " and contains:";
    GtkWidget* destination = gtk_label_new(where.c_str());
    gtk_label_set_xalign(GTK_LABEL(destination), 0.0f);
    gtk_box_pack_start(GTK_BOX(area), destination, FALSE, FALSE, 0);
    for (const auto& [name, content] : preview.files)
        gtk_box_pack_start(GTK_BOX(area), FileExpander(name, content), TRUE, TRUE, 0);

    gtk_widget_show_all(dialog);
    if (s_TestAnswer != 0) {
        g_timeout_add(
            50,
            [](gpointer data) -> gboolean {
                gtk_dialog_response(GTK_DIALOG(data), s_TestAnswer);
                return G_SOURCE_REMOVE;
            },
            dialog);
    }
    const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending())
        gtk_main_iteration();
    return answer == kCrashReportSend ? kCrashReportSend : kCrashReportDontSend;
}

void SetCrashReportDialogAnswerForTesting(int response)
{
    s_TestAnswer = response;
}

} // namespace Platform
