// GTK 3 windows of the settings and playlist dialogs.
//
// Implemented: every control of both layouts (check boxes, push buttons,
// trackbars as horizontal scales, drop-down lists as combo boxes, the
// playlist as a multi-selection list without header), translation through
// the view's text calls, modal runs with their own loop, the owner window
// given by id (X11), the window icon from resource ICON 100, error boxes (also
// those other threads hand to the settings dialog's thread) and
// the open-file dialog with filters, Enter for the default button and Escape
// for Cancel, SIGTERM, SIGINT and SIGHUP ending every open dialog as
// Cancel does, and every dialog window on the screen's default visual, so
// that screenshots of the root window show nested dialogs as drawn.
// Not implemented: dialog-unit geometry (GTK lays the controls out in boxes
// and grids in the layout's order instead).
//
// Call flow: Run...With builds the window, hands it to the logic's
// OnInitDialog, shows it, then iterates the GTK main loop until the logic
// calls EndDialog. Widget signals become OnCommand / OnScroll calls, except
// while the logic itself is changing a control. Every nested loop (a dialog
// opened from a button, a message box, the file chooser) is one of ours, so
// a termination signal reaches each of them.
#include "GtkDialogs.h"

#include "DialogLanguage.h"
#include "FrontEndNames.h"
#include "PlaylistDlg.h"
#include "SettingsDlg.h"

#include "Platform/Resources.h"
#include "Platform/Video.h"
#include "Utils/Log.h"

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace FrontEnd {

namespace {

// The settings window while it runs: the owner of the playlist dialog.
GtkWidget* s_pActiveSettingsWindow = nullptr;

// Set once a termination signal arrived: every dialog loop then ends as its
// Cancel button would end it, innermost first.
bool s_bCancelAll = false;

// Iterates the main loop until done holds or a termination signal ends
// every dialog.
void IterateUntil(const bool& done)
{
    // The flag is read on every pass, so a callback dispatched inside the iteration that sets it
    // ends this loop at its next check. Once the signal flag is set it is never cleared, so each
    // enclosing loop, outer ones included, also stops as soon as control returns to it. This is
    // how a signal unwinds nested dialogs innermost first.
    while (!done && !s_bCancelAll)
        gtk_main_iteration_do(TRUE);
}

// Puts a window that is not yet realised on the screen's default visual
// and colormap. GTK 3 otherwise gives its windows the GL-capable visual it
// prefers, with a colormap of its own, whenever the server offers GLX. Tools
// that read the screen visual by visual (xwd -root and others that follow
// its method) then read a dialog lying inside its owner's rectangle through
// the owner's window, and the server returns the part the dialog covers as
// black: the dialog looks unpainted until it is moved off its owner. The
// dialogs draw nothing with GL, so the root's visual costs them nothing.
void UseScreenVisual(GtkWidget* window)
{
    // Nothing is done off X11, and nothing once the window is realised, because a widget's visual
    // can only be set before it has a window of its own.
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (!GDK_IS_X11_SCREEN(screen) || gtk_widget_get_realized(window))
        return;
    Display* display = GDK_SCREEN_XDISPLAY(screen);
    // The default visual of the screen the window is on, found by the screen number, so a display
    // with several screens gets the right one.
    const VisualID id = XVisualIDFromVisual(DefaultVisual(display, gdk_x11_screen_get_screen_number(screen)));
    // When GTK has no GdkVisual for that id, the window keeps GTK's own choice and the mismatch is
    // only logged.
    if (GdkVisual* visual = gdk_x11_screen_lookup_visual(screen, id))
        gtk_widget_set_visual(window, visual);
    else
        LogPrintf(&g_Log, "DIALOG: the screen's default visual 0x%lx is unknown to GTK; the dialog keeps GTK's\n",
                  static_cast<unsigned long>(id));
}

// gtk_dialog_run with our loop: the answer, GTK_RESPONSE_DELETE_EVENT for
// the close box, GTK_RESPONSE_CANCEL when a termination signal ended it.
gint RunDialogBox(GtkWidget* dialog)
{
    // The answer starts as Cancel. When the loop ends because of a termination signal, no handler
    // runs, and the caller then gets GTK_RESPONSE_CANCEL.
    struct Answer
    {
        gint response = GTK_RESPONSE_CANCEL;
        bool given = false;
    } answer;
    // The unary plus turns each capture-free lambda into a plain function pointer for G_CALLBACK.
    // Both handlers write into the Answer on this stack frame. That stays valid only because both
    // handlers are disconnected before the function returns.
    const gulong onResponse = g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                                                   auto* given = static_cast<Answer*>(data);
                                                   given->response = response;
                                                   given->given = true;
                                               }),
                                               &answer);
    // The close box answers without destroying the box: its owner does that.
    const gulong onDelete = g_signal_connect(dialog, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                                                 auto* given = static_cast<Answer*>(data);
                                                 given->response = GTK_RESPONSE_DELETE_EVENT;
                                                 given->given = true;
                                                 return TRUE;
                                             }),
                                             &answer);
    // Modal, so while the loop runs the owner's other windows get no input and only this box
    // answers.
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // This must come before the box is shown: showing realises the window, and after that
    // UseScreenVisual does nothing.
    UseScreenVisual(dialog);
    gtk_widget_show(dialog);
    // The loop ends on a button's response, on the close box, or on a termination signal.
    IterateUntil(answer.given);
    // Disconnecting both handlers stops a later response or close, such as one during the owner's
    // destroy, from writing into the Answer once this frame is gone.
    g_signal_handler_disconnect(dialog, onResponse);
    g_signal_handler_disconnect(dialog, onDelete);
    return answer.response;
}

// GLib runs this from its main loop as an ordinary source, not in the signal handler itself, so
// logging here is allowed. The loops see the flag at their next check.
gboolean OnTerminationSignal(gpointer number)
{
    const int signal = GPOINTER_TO_INT(number);
    LogPrintf(&g_Log, "DIALOG: signal %d (%s); the dialogs close as with Cancel\n", signal, strsignal(signal));
    s_bCancelAll = true;
    // The source is kept, so a repeated signal is logged again and only sets the flag once more.
    return G_SOURCE_CONTINUE;
}

// SIGTERM, SIGINT and SIGHUP end the dialogs as Cancel does. Installed
// before the video system starts, which then leaves these signals to us.
void HandleTerminationSignals()
{
    // One GLib source for each of the three signals, all sharing the same callback with the signal
    // number as data.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(signal, OnTerminationSignal, GINT_TO_POINTER(signal));
}

// The window icon: resource ICON 100, in any format the pixbuf loaders read.
GdkPixbuf* LoadWindowIcon()
{
    // When the program has no ICON 100, the windows keep the default icon.
    const Platform::Resource* icon = Platform::FindResource("ICON", 100);
    if (!icon)
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pixbuf = nullptr;
    // The whole resource is written in one call. A pixbuf is taken only when both the write and
    // the close succeed. On failure the loader is still closed before it is released.
    if (gdk_pixbuf_loader_write(loader, icon->data, icon->size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr))
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    else
        gdk_pixbuf_loader_close(loader, nullptr);
    // The pixbuf belongs to the loader, so it gets its own reference before the loader is
    // released. The caller owns that reference and must unref it, as the settings constructor
    // does.
    if (pixbuf)
        g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

// Keeps the dialog above the X window that asked for it, when it exists.
void SetOwner(GtkWidget* dialog, std::uint32_t ownerWindow)
{
    // Zero means that no owner window was asked for.
    if (ownerWindow == 0)
        return;
    GdkDisplay* display = gtk_widget_get_display(dialog);
    if (!GDK_IS_X11_DISPLAY(display))
        return;
    // A foreign window id that does not exist raises an X error. The trap collects that error so
    // it is not reported through the default X error handler.
    gdk_x11_display_error_trap_push(display);
    GdkWindow* owner = gdk_x11_window_foreign_new_for_display(display, ownerWindow);
    // The transient link needs the dialog's own GdkWindow, which exists only once the dialog is
    // realised. The settings constructor realises it before calling this.
    if (owner && gtk_widget_get_window(dialog))
        gdk_window_set_transient_for(gtk_widget_get_window(dialog), owner);
    // A nonzero code from the trap means the X server rejected an access to the id, so the dialog
    // goes on without an owner.
    if (gdk_x11_display_error_trap_pop(display) != 0 || !owner)
        LogPrintf(&g_Log, "DIALOG: window %u does not exist; the dialog has no owner\n", ownerWindow);
    // This drops this function's reference to the foreign window object.
    if (owner)
        g_object_unref(owner);
}

void ShowErrorBox(GtkWidget* parent, const std::string& caption, const std::string& text)
{
    // The text goes in as a "%s" argument, so a percent sign in a translated message is shown as
    // written.
    GtkWidget* box = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL,
                                            GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    // The answer is ignored: OK, the close box and a termination signal all just dismiss the box.
    RunDialogBox(box);
    gtk_widget_destroy(box);
}

//--- Shared window parts ------------------------------------------------------------------

// The controls of one dialog window by id, and the modal run.
class CGtkWindowBase
{
public:
    // Destroying the top-level window also destroys every control held in m_Controls, so those
    // pointers must not be used after this.
    virtual ~CGtkWindowBase()
    {
        if (m_pWindow)
            gtk_widget_destroy(m_pWindow);
    }

protected:
    // This must run before anything else touches m_pWindow. The visual is chosen here, while the
    // new window is not yet realised.
    void MakeWindow(const char* title)
    {
        m_pWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        UseScreenVisual(m_pWindow);
        gtk_window_set_title(GTK_WINDOW(m_pWindow), title);
        gtk_window_set_modal(GTK_WINDOW(m_pWindow), TRUE);
        gtk_window_set_resizable(GTK_WINDOW(m_pWindow), FALSE);
        gtk_window_set_position(GTK_WINDOW(m_pWindow), GTK_WIN_POS_CENTER);
        gtk_container_set_border_width(GTK_CONTAINER(m_pWindow), 8);
        // Returning TRUE keeps GTK from destroying the window. The close box only asks the logic
        // through OnCloseBox, and the logic decides whether to end the dialog.
        g_signal_connect(m_pWindow, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             static_cast<CGtkWindowBase*>(self)->OnCloseBox();
                             return TRUE;
                         }),
                         this);
        // When the key handler returns true, GTK does no further handling of the key. When it
        // returns false, GTK's default key handling goes ahead.
        g_signal_connect(m_pWindow, "key-press-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer self) -> gboolean {
                             return static_cast<CGtkWindowBase*>(self)->OnKey(key->keyval);
                         }),
                         this);
    }

    virtual void OnCloseBox() = 0;

    // As in any dialog: Escape is Cancel, Enter presses OK unless the focus
    // is on another push button, which Enter then presses.
    bool OnKey(guint key)
    {
        // Escape takes the same path as the close box, so the logic treats it as Cancel.
        if (key == GDK_KEY_Escape) {
            OnCloseBox();
            return true;
        }
        if (key != GDK_KEY_Return && key != GDK_KEY_KP_Enter && key != GDK_KEY_ISO_Enter)
            return false;
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(m_pWindow));
        // When the focus is on a plain push button, GTK's default activation presses that button.
        // Check boxes are toggle buttons and do not count here, so Enter on a check box presses
        // OK.
        if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus))
            return false;
        // With no OK control, or with OK disabled, Enter goes back to GTK unhandled.
        GtkWidget* ok = Find(kIdOk);
        if (!ok || !gtk_widget_is_sensitive(ok))
            return false;
        gtk_button_clicked(GTK_BUTTON(ok));
        return true;
    }

    // Each control is kept by id for Find, and its id is also added to the ordered list TextIds
    // reads. Adding a second widget under the same id replaces the first in the map, and the id
    // appears twice in the list.
    GtkWidget* Add(int id, GtkWidget* widget)
    {
        m_Controls[id] = widget;
        m_TextIds.push_back(id);
        return widget;
    }
    GtkWidget* Find(int id) const
    {
        const auto found = m_Controls.find(id);
        return found == m_Controls.end() ? nullptr : found->second;
    }

    // The caption pseudo-id reads the window title. Check boxes are GtkButton subclasses, so their
    // text comes through the button branch. Scales, combo boxes and unknown ids give an empty
    // string.
    std::string TextOf(int id) const
    {
        if (id == kWindowCaption)
            return m_pWindow ? gtk_window_get_title(GTK_WINDOW(m_pWindow)) : "";
        GtkWidget* widget = Find(id);
        if (!widget)
            return {};
        const char* text = nullptr;
        if (GTK_IS_FRAME(widget))
            text = gtk_frame_get_label(GTK_FRAME(widget));
        else if (GTK_IS_BUTTON(widget))
            text = gtk_button_get_label(GTK_BUTTON(widget));
        else if (GTK_IS_LABEL(widget))
            text = gtk_label_get_text(GTK_LABEL(widget));
        // GTK returns null for a frame without a label, so null becomes an empty string here.
        return text ? text : "";
    }
    // This is the mirror of TextOf. Any widget kind other than frame, button or label silently
    // keeps its old state.
    void SetTextOf(int id, const std::string& text)
    {
        if (id == kWindowCaption) {
            gtk_window_set_title(GTK_WINDOW(m_pWindow), text.c_str());
            return;
        }
        GtkWidget* widget = Find(id);
        if (!widget)
            return;
        if (GTK_IS_FRAME(widget))
            gtk_frame_set_label(GTK_FRAME(widget), text.c_str());
        else if (GTK_IS_BUTTON(widget))
            gtk_button_set_label(GTK_BUTTON(widget), text.c_str());
        else if (GTK_IS_LABEL(widget))
            gtk_label_set_text(GTK_LABEL(widget), text.c_str());
    }
    // The caption comes first, then the text-bearing controls in the order they were added.
    // Scales, combo boxes and the playlist's list are left out, so the logic's translation only
    // touches controls that have text.
    std::vector<int> TextIds() const
    {
        std::vector<int> ids{kWindowCaption};
        for (int id : m_TextIds) {
            GtkWidget* widget = Find(id);
            if (GTK_IS_FRAME(widget) || GTK_IS_BUTTON(widget) || GTK_IS_LABEL(widget))
                ids.push_back(id);
        }
        return ids;
    }

    // Only the result and the flag are recorded here. RunModal's loop notices the flag at its next
    // check, after the current signal handler has returned.
    void End(int result)
    {
        m_Result = result;
        m_bEnded = true;
    }
    // Shows the window and iterates the main loop until End.
    int RunModal(const std::function<void()>& whenShown)
    {
        // Pending events are drained so the window is mapped and drawn before whenShown runs, for
        // example before scripted clicks.
        gtk_widget_show_all(m_pWindow);
        while (gtk_events_pending())
            gtk_main_iteration();
        if (whenShown)
            whenShown();
        IterateUntil(m_bEnded);
        // The loop ended without End only when a termination signal arrived. The logic is then
        // asked to close, as with Cancel, so it can leave m_Result set as Cancel would.
        if (!m_bEnded)
            OnCloseBox();
        // The window is only hidden here, and the events that follow are drained. The window is
        // destroyed later, with the object.
        gtk_widget_hide(m_pWindow);
        while (gtk_events_pending())
            gtk_main_iteration();
        return m_Result;
    }

    GtkWidget* m_pWindow = nullptr;
    std::map<int, GtkWidget*> m_Controls;
    std::vector<int> m_TextIds;
    bool m_bEnded = false;
    int m_Result = 0;
    // This is a counter rather than a flag, so nested quiet sections unwind correctly. Every
    // setter below raises and lowers it around its GTK call.
    int m_Quiet = 0;  // > 0 while the logic changes controls: no signals reach it
};

// The window calls both dialog views share, answered from the window's controls.
template <class TView>
class CGtkDialogWindow : public CGtkWindowBase, public TView
{
public:
    // The view's text calls map straight onto the base's id-based text handling.
    std::vector<int> TextControlIds() const override { return TextIds(); }
    void SetText(int id, const std::string& text) override { SetTextOf(id, text); }
    std::string GetText(int id) const override { return TextOf(id); }
    void Enable(int id, bool enabled) override
    {
        if (GtkWidget* widget = Find(id))
            gtk_widget_set_sensitive(widget, enabled);
    }
    bool IsEnabled(int id) const override
    {
        GtkWidget* widget = Find(id);
        return widget && gtk_widget_get_sensitive(widget);
    }
    // The error box is modal over this dialog and runs its own nested loop.
    void ShowError(const std::string& caption, const std::string& text) override
    {
        ShowErrorBox(m_pWindow, caption, text);
    }
    // The logic ends the dialog through this call. The result becomes the return value of
    // RunModal.
    void EndDialog(int result) override { End(result); }
};

//--- Settings dialog ------------------------------------------------------------------------

class CGtkSettingsDialog final : public CGtkDialogWindow<CSettingsView>, public CDialogDriver
{
public:
    // The steps keep an order. Build needs the window, and SetOwner needs it realised.
    // gtk_window_set_icon takes its own reference, so this one is released at once.
    CGtkSettingsDialog(CSettingsDlg& logic, std::uint32_t ownerWindow) : m_Logic(logic)
    {
        MakeWindow("Brindlecourt 3D Screensaver 1.0 Configuration");
        Build();
        gtk_widget_realize(m_pWindow);
        SetOwner(m_pWindow, ownerWindow);
        if (GdkPixbuf* icon = LoadWindowIcon()) {
            gtk_window_set_icon(GTK_WINDOW(m_pWindow), icon);
            g_object_unref(icon);
        }
    }

    int Run(const std::function<void(CDialogDriver&)>& whenShown)
    {
        // The logic fills its controls during OnInitDialog. Raising the quiet count keeps those
        // changes from coming back to it as OnCommand or OnScroll calls.
        ++m_Quiet;
        m_Logic.OnInitDialog(*this);
        --m_Quiet;
        // While the settings window runs, the playlist dialog finds it here and uses it as its
        // parent. It is cleared after the run, so a later playlist dialog has no parent.
        s_pActiveSettingsWindow = m_pWindow;
        const int result = RunModal([&] {
            if (whenShown)
                whenShown(*this);
        });
        s_pActiveSettingsWindow = nullptr;
        return result;
    }

    //--- CDialogDriver
    void Click(int id) override
    {
        // The toggle test must come first because check boxes are buttons too. Flipping the state
        // fires "toggled", and that reaches the logic when nothing is quiet, as a user's click
        // would.
        GtkWidget* widget = Find(id);
        if (widget && GTK_IS_TOGGLE_BUTTON(widget))
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget),
                                         !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)));
        else if (widget && GTK_IS_BUTTON(widget))
            gtk_button_clicked(GTK_BUTTON(widget));
    }
    CSettingsView& View() override { return *this; }

    //--- CSettingsView
    bool HasControl(int id) const override { return Find(id) != nullptr; }
    // All the setters from here on are quiet, so changes made by the logic never come back to it
    // as notifications.
    void SetCheck(int id, bool checked) override
    {
        GtkWidget* widget = Find(id);
        if (!widget || !GTK_IS_TOGGLE_BUTTON(widget))
            return;
        ++m_Quiet;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), checked);
        --m_Quiet;
    }
    bool GetCheck(int id) const override
    {
        GtkWidget* widget = Find(id);
        return widget && GTK_IS_TOGGLE_BUTTON(widget) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget));
    }
    void SetRange(int id, int low, int high) override
    {
        GtkWidget* widget = Find(id);
        if (!widget || !GTK_IS_RANGE(widget))
            return;
        ++m_Quiet;
        gtk_range_set_range(GTK_RANGE(widget), low, high);
        --m_Quiet;
    }
    void SetPos(int id, int position) override
    {
        GtkWidget* widget = Find(id);
        if (!widget || !GTK_IS_RANGE(widget))
            return;
        ++m_Quiet;
        gtk_range_set_value(GTK_RANGE(widget), position);
        --m_Quiet;
    }
    int GetPos(int id) const override
    {
        GtkWidget* widget = Find(id);
        // The value is rounded to the nearest whole number: for example 42.6 gives 43.1, which
        // truncates to 43. A missing control or a control that is not a range reads as 0.
        return widget && GTK_IS_RANGE(widget) ? static_cast<int>(gtk_range_get_value(GTK_RANGE(widget)) + 0.5) : 0;
    }
    // The GTK rows and the data vector are cleared together. This keeps their indexes parallel,
    // which GetComboData relies on.
    void ResetCombo(int id) override
    {
        GtkWidget* widget = Find(id);
        if (!widget)
            return;
        ++m_Quiet;
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(widget));
        --m_Quiet;
        m_ComboData[id].clear();
    }
    // The return value is the new item's index, or -1 when there is no such control. For example,
    // a third item appended returns 2, the same row append_text creates at the end.
    int AddComboItem(int id, const std::string& text, std::intptr_t data) override
    {
        GtkWidget* widget = Find(id);
        if (!widget)
            return -1;
        ++m_Quiet;
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(widget), text.c_str());
        --m_Quiet;
        m_ComboData[id].push_back(data);
        return static_cast<int>(m_ComboData[id].size()) - 1;
    }
    // An index of -1 leaves the combo box with no active item.
    void SetComboSel(int id, int index) override
    {
        if (GtkWidget* widget = Find(id)) {
            ++m_Quiet;
            gtk_combo_box_set_active(GTK_COMBO_BOX(widget), index);
            --m_Quiet;
        }
    }
    // Returns -1 both when nothing is selected and when the control is missing.
    int GetComboSel(int id) const override
    {
        GtkWidget* widget = Find(id);
        return widget ? gtk_combo_box_get_active(GTK_COMBO_BOX(widget)) : -1;
    }
    // The count comes from the data vector, which grows with each AddComboItem, not from GTK's
    // model.
    int GetComboCount(int id) const override
    {
        const auto found = m_ComboData.find(id);
        return found == m_ComboData.end() ? 0 : static_cast<int>(found->second.size());
    }
    // An unknown control or an index out of range returns 0, just as an item stored with data 0
    // would.
    std::intptr_t GetComboData(int id, int index) const override
    {
        const auto found = m_ComboData.find(id);
        if (found == m_ComboData.end() || index < 0 || index >= static_cast<int>(found->second.size()))
            return 0;
        return found->second[static_cast<std::size_t>(index)];
    }

private:
    // The close box, Escape and a termination signal all reach the settings logic through this one
    // call.
    void OnCloseBox() override { m_Logic.OnClose(); }

    // Each Binding is the user data of one signal handler. Holding them in unique_ptrs keeps their
    // addresses stable while the vector grows, and keeps them alive as long as the dialog.
    struct Binding
    {
        CGtkSettingsDialog* dialog;
        int id;
    };
    Binding* Bind(int id)
    {
        m_Bindings.push_back(std::make_unique<Binding>(Binding{this, id}));
        return m_Bindings.back().get();
    }

    GtkWidget* Button(int id, const char* text)
    {
        GtkWidget* button = Add(id, gtk_button_new_with_label(text));
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                             auto* binding = static_cast<Binding*>(data);
                             // Each handler tests the quiet count first, so only changes the user
                             // makes reach the logic.
                             if (binding->dialog->m_Quiet == 0)
                                 binding->dialog->m_Logic.OnCommand(binding->id, Notification::Clicked);
                         }),
                         Bind(id));
        return button;
    }
    GtkWidget* Check(int id, const char* text)
    {
        GtkWidget* check = Add(id, gtk_check_button_new_with_label(text));
        g_signal_connect(check, "toggled", G_CALLBACK(+[](GtkToggleButton*, gpointer data) {
                             auto* binding = static_cast<Binding*>(data);
                             if (binding->dialog->m_Quiet == 0)
                                 binding->dialog->m_Logic.OnCommand(binding->id, Notification::Clicked);
                         }),
                         Bind(id));
        return check;
    }
    GtkWidget* Label(int id, const char* text)
    {
        GtkWidget* label = Add(id, gtk_label_new(text));
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        return label;
    }
    GtkWidget* Trackbar(int id)
    {
        // The range starts at 0 to 100 in steps of 1, until the logic's SetRange replaces it.
        GtkWidget* scale = Add(id, gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1));
        gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
        // Settings are whole numbers: dragging stops only on them.
        gtk_range_set_round_digits(GTK_RANGE(scale), 0);
        gtk_widget_set_hexpand(scale, TRUE);
        // This sets a minimum width of 200 pixels for each scale.
        gtk_widget_set_size_request(scale, 200, -1);
        g_signal_connect(scale, "value-changed", G_CALLBACK(+[](GtkRange*, gpointer data) {
                             auto* binding = static_cast<Binding*>(data);
                             if (binding->dialog->m_Quiet == 0)
                                 binding->dialog->m_Logic.OnScroll(binding->id);
                         }),
                         Bind(id));
        return scale;
    }
    GtkWidget* Combo(int id)
    {
        GtkWidget* combo = Add(id, gtk_combo_box_text_new());
        g_signal_connect(combo, "changed", G_CALLBACK(+[](GtkComboBox*, gpointer data) {
                             auto* binding = static_cast<Binding*>(data);
                             // One "changed" signal is reported to the logic as two notifications:
                             // first a selection change, then a confirmed selection, in that
                             // order.
                             if (binding->dialog->m_Quiet != 0)
                                 return;
                             binding->dialog->m_Logic.OnCommand(binding->id, Notification::SelChange);
                             binding->dialog->m_Logic.OnCommand(binding->id, Notification::SelEndOk);
                         }),
                         Bind(id));
        return combo;
    }
    // The frame is registered under an id so its title goes through translation like the other
    // texts.
    GtkWidget* Group(int id, const char* text, GtkWidget* content)
    {
        GtkWidget* frame = Add(id, gtk_frame_new(text));
        gtk_container_set_border_width(GTK_CONTAINER(content), 6);
        gtk_container_add(GTK_CONTAINER(frame), content);
        return frame;
    }
    static GtkWidget* Box(GtkOrientation orientation)
    {
        return gtk_box_new(orientation, 6);
    }
    static GtkWidget* Grid()
    {
        GtkWidget* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
        return grid;
    }

    // The order of the Button, Check, Label, Combo, Trackbar and Group calls here sets the order
    // TextIds reports. The kIdFirstUnnamedText offsets give ids to labels and frames the logic
    // never reads or writes.
    void Build()
    {
        GtkWidget* page = Box(GTK_ORIENTATION_VERTICAL);
        gtk_container_add(GTK_CONTAINER(m_pWindow), page);

        // Top row: video mode, monitor, OK and Cancel.
        GtkWidget* top = Box(GTK_ORIENTATION_HORIZONTAL);
        GtkWidget* video = Box(GTK_ORIENTATION_VERTICAL);
        gtk_box_pack_start(GTK_BOX(video), Check(kIdUseDesktopRes, "Use desktop settings"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(video), Combo(kIdModeCombo), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(top), Group(kIdVideoModeGroup, "Video mode selection", video), TRUE, TRUE, 0);
        GtkWidget* monitor = Box(GTK_ORIENTATION_VERTICAL);
        gtk_box_pack_start(GTK_BOX(monitor), Check(kIdShowBlackScreens, "Show a blank screen on all monitors"), FALSE,
                           FALSE, 0);
        gtk_box_pack_start(GTK_BOX(monitor), Combo(kIdMonitorCombo), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(top), Group(kIdMonitorGroup, "Monitor selection", monitor), TRUE, TRUE, 0);
        GtkWidget* buttons = Box(GTK_ORIENTATION_VERTICAL);
        GtkWidget* ok = Button(kIdOk, "OK");
        // A button can be the window's default only once this flag is set, so it must come before
        // gtk_window_set_default at the end of Build.
        gtk_widget_set_can_default(ok, TRUE);
        gtk_box_pack_start(GTK_BOX(buttons), ok, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(buttons), Button(kIdCancel, "Cancel"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(top), buttons, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(page), top, FALSE, FALSE, 0);

        // Options.
        GtkWidget* options = Grid();
        gtk_grid_attach(GTK_GRID(options), Check(kIdExitOnMouseMove, "Exit on mouse move"), 0, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(options), Label(kIdGammaLabel, "Gamma control: 1.0"), 1, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(options), Trackbar(kIdGammaTrackbar), 2, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(options), Check(kIdWidescreen, "Widescreen emulation"), 1, 1, 1, 1);
        gtk_grid_attach(GTK_GRID(options), Label(kIdFirstUnnamedText + 2, "Monitor aspect ratio:"), 1, 2, 1, 1);
        gtk_grid_attach(GTK_GRID(options), Combo(kIdAspectCombo), 2, 2, 1, 1);
        gtk_box_pack_start(GTK_BOX(page), Group(kIdFirstUnnamedText + 1, "Options", options), FALSE, FALSE, 0);

        // Video options.
        GtkWidget* quality = Grid();
        gtk_grid_attach(GTK_GRID(quality), Label(kIdQualityLabel, "Graphics quality: Medium"), 0, 0, 1, 1);
        GtkWidget* qualityBar = Trackbar(kIdQualityTrackbar);
        gtk_scale_set_digits(GTK_SCALE(qualityBar), 0);
        // Five marks, at 0 to 4, give the quality bar its steps. The range itself is set later by
        // the logic.
        for (int mark = 0; mark <= 4; ++mark)
            gtk_scale_add_mark(GTK_SCALE(qualityBar), mark, GTK_POS_TOP, nullptr);
        gtk_grid_attach(GTK_GRID(quality), qualityBar, 1, 0, 1, 1);
        gtk_box_pack_start(GTK_BOX(page), Group(kIdFirstUnnamedText + 4, "Video options", quality), FALSE, FALSE, 0);

        // Sound options.
        GtkWidget* sound = Grid();
        gtk_grid_attach(GTK_GRID(sound), Check(kIdEnableSounds, "Enable sounds"), 0, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(sound), Label(kIdSoundsLabel, "Sounds volume: 100%"), 1, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(sound), Trackbar(kIdSoundsTrackbar), 2, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(sound), Check(kIdEnableMusic, "Enable music"), 0, 1, 1, 1);
        gtk_grid_attach(GTK_GRID(sound), Label(kIdMusicLabel, "Music volume: 100%"), 1, 1, 1, 1);
        gtk_grid_attach(GTK_GRID(sound), Trackbar(kIdMusicTrackbar), 2, 1, 1, 1);
        gtk_grid_attach(GTK_GRID(sound), Check(kIdPlayMyMusic, "Play my music"), 0, 2, 1, 1);
        gtk_grid_attach(GTK_GRID(sound), Button(kIdEditPlaylist, "Edit Playlist..."), 1, 2, 1, 1);
        gtk_box_pack_start(GTK_BOX(page), Group(kIdFirstUnnamedText + 3, "Sound options", sound), FALSE, FALSE, 0);

        // Products.
        GtkWidget* products = Box(GTK_ORIENTATION_HORIZONTAL);
        gtk_box_pack_start(GTK_BOX(products),
                           Label(kIdProductsText, "Please take a look at our web site for more great 3D screensavers"),
                           TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(products), Button(kIdVisit, "Visit..."), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(page), Group(kIdFirstUnnamedText, "Products", products), FALSE, FALSE, 0);

        // GTK's default-button activation and OnKey both lead to OK.
        gtk_window_set_default(GTK_WINDOW(m_pWindow), ok);
    }

    CSettingsDlg& m_Logic;
    // This holds each combo box's item data, by row index, running parallel to GTK's rows.
    std::map<int, std::vector<std::intptr_t>> m_ComboData;
    std::vector<std::unique_ptr<Binding>> m_Bindings;
};

//--- Playlist dialog ------------------------------------------------------------------------

class CGtkPlaylistDialog final : public CGtkDialogWindow<CPlaylistView>, public CPlaylistDriver
{
public:
    // The parent is the running settings window, or null when none runs. With null the dialog has
    // no transient parent.
    CGtkPlaylistDialog(CPlaylistDlg& logic, GtkWidget* parent) : m_Logic(logic)
    {
        MakeWindow("Playlist");
        gtk_window_set_type_hint(GTK_WINDOW(m_pWindow), GDK_WINDOW_TYPE_HINT_DIALOG);
        if (parent)
            gtk_window_set_transient_for(GTK_WINDOW(m_pWindow), GTK_WINDOW(parent));
        Build();
    }

    int Run(const std::function<void(CPlaylistDriver&)>& whenShown = {})
    {
        // This is not quiet, since the only handlers here are button clicks, which InsertItem and
        // SelectItem do not trigger.
        m_Logic.OnInitDialog(*this);
        return RunModal([&] {
            if (whenShown)
                whenShown(*this);
        });
    }

    //--- CPlaylistDriver
    void Click(int id) override
    {
        // Only buttons react. For any other id the call does nothing.
        if (GtkWidget* widget = Find(id); widget && GTK_IS_BUTTON(widget))
            gtk_button_clicked(GTK_BUTTON(widget));
    }
    // An index out of range selects nothing. In multiple mode the row is added to the current
    // selection, and rows already selected stay selected.
    void SelectItem(int index) override
    {
        GtkTreeIter iter;
        if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(m_pStore), &iter, nullptr, index))
            gtk_tree_selection_select_iter(Selection(), &iter);
    }
    CPlaylistView& View() override { return *this; }

    //--- CPlaylistView
    void InsertItem(int index, const std::string& text) override
    {
        GtkTreeIter iter;
        // GTK appends the row when the index is -1 or past the end.
        gtk_list_store_insert_with_values(m_pStore, &iter, index, 0, text.c_str(), -1);
    }
    // An index with no row is ignored.
    void DeleteItem(int index) override
    {
        GtkTreeIter iter;
        if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(m_pStore), &iter, nullptr, index))
            gtk_list_store_remove(m_pStore, &iter);
    }
    int GetItemCount() const override
    {
        return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(m_pStore), nullptr);
    }
    bool IsItemSelected(int index) const override
    {
        GtkTreeIter iter;
        return gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(m_pStore), &iter, nullptr, index) &&
               gtk_tree_selection_iter_is_selected(Selection(), &iter);
    }
    int GetSelectedCount() const override { return gtk_tree_selection_count_selected_rows(Selection()); }
    std::vector<std::string> ChooseFiles(const std::vector<FileFilter>& filters) override
    {
        // The title and both buttons are passed through the dialog's translation, as the other
        // texts are.
        GtkWidget* chooser = gtk_file_chooser_dialog_new(Tr("Add...").c_str(), GTK_WINDOW(m_pWindow),
                                                         GTK_FILE_CHOOSER_ACTION_OPEN, Tr("Cancel").c_str(),
                                                         GTK_RESPONSE_CANCEL, Tr("OK").c_str(), GTK_RESPONSE_ACCEPT,
                                                         nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), TRUE);
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
        for (const FileFilter& filter : filters) {
            GtkFileFilter* gtkFilter = gtk_file_filter_new();
            gtk_file_filter_set_name(gtkFilter, filter.description.c_str());
            // Patterns are separated by semicolons, so "*.mp3;*.ogg" adds two patterns to one
            // named filter.
            std::stringstream patterns(filter.patterns);
            for (std::string pattern; std::getline(patterns, pattern, ';');)
                gtk_file_filter_add_pattern(gtkFilter, pattern.c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtkFilter);
        }
        std::vector<std::string> chosen;
        // Cancel, the close box and a termination signal all leave the list empty.
        if (RunDialogBox(chooser) == GTK_RESPONSE_ACCEPT) {
            // GTK hands over a newly allocated list. Each name is copied into the result and then
            // freed, and the list itself is freed after that.
            GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
            for (GSList* name = names; name; name = name->next) {
                chosen.emplace_back(static_cast<const char*>(name->data));
                g_free(name->data);
            }
            g_slist_free(names);
        }
        // The chooser is destroyed here, after its answer and file names have been read.
        gtk_widget_destroy(chooser);
        return chosen;
    }

private:
    void OnCloseBox() override { m_Logic.OnClose(); }

    GtkTreeSelection* Selection() const { return gtk_tree_view_get_selection(GTK_TREE_VIEW(m_pList)); }

    GtkWidget* Button(int id, const char* text)
    {
        GtkWidget* button = Add(id, gtk_button_new_with_label(text));
        // The button stores its id on itself, so one shared handler with the dialog as data can
        // tell the buttons apart.
        g_object_set_data(G_OBJECT(button), "control-id", GINT_TO_POINTER(id));
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* pressed, gpointer self) {
                             const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pressed), "control-id"));
                             // There is no quiet check here. Every click, including those from
                             // Click, reaches the logic.
                             static_cast<CGtkPlaylistDialog*>(self)->m_Logic.OnCommand(id);
                         }),
                         this);
        return button;
    }

    void Build()
    {
        GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_container_add(GTK_CONTAINER(m_pWindow), page);

        GtkWidget* group = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_container_set_border_width(GTK_CONTAINER(group), 6);
        // The model has one string column. The tree view keeps its own reference, so after the
        // unref the view alone owns the store, and m_pStore stays valid as long as m_pList.
        m_pStore = gtk_list_store_new(1, G_TYPE_STRING);
        m_pList = gtk_tree_view_new_with_model(GTK_TREE_MODEL(m_pStore));
        g_object_unref(m_pStore);
        // The list is entered directly into m_Controls, not through Add, so it has an id but is
        // never offered for translation.
        m_Controls[kIdPlaylistList] = m_pList;
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(m_pList), FALSE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(m_pList),
                                    gtk_tree_view_column_new_with_attributes("FileName", gtk_cell_renderer_text_new(),
                                                                             "text", 0, nullptr));
        // Multiple mode lets Remove act on several rows, counted by GetSelectedCount.
        gtk_tree_selection_set_mode(Selection(), GTK_SELECTION_MULTIPLE);
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        // This sets a minimum size of 420 by 260 pixels for the scrolled list.
        gtk_widget_set_size_request(scroller, 420, 260);
        gtk_container_add(GTK_CONTAINER(scroller), m_pList);
        gtk_box_pack_start(GTK_BOX(group), scroller, TRUE, TRUE, 0);
        GtkWidget* edit = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(edit), Button(kIdPlaylistAdd, "Add..."), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(edit), Button(kIdPlaylistRemove, "Remove"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(group), edit, FALSE, FALSE, 0);
        GtkWidget* frame = gtk_frame_new(nullptr);
        gtk_container_add(GTK_CONTAINER(frame), group);
        gtk_box_pack_start(GTK_BOX(page), frame, TRUE, TRUE, 0);

        GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        // A homogeneous box gives OK and Cancel the same width.
        gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
        gtk_box_pack_start(GTK_BOX(buttons), Button(kIdOk, "OK"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(buttons), Button(kIdCancel, "Cancel"), FALSE, FALSE, 0);
        gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
        gtk_box_pack_start(GTK_BOX(page), buttons, FALSE, FALSE, 0);
    }

    CPlaylistDlg& m_Logic;
    GtkListStore* m_pStore = nullptr;
    GtkWidget* m_pList = nullptr;
};

} // namespace

bool InitDialogToolkit()
{
    // gtk_init_check receives no arguments and returns false when no display can be opened.
    if (gtk_init_check(nullptr, nullptr)) {
        // Already in place when the video system started first; the
        // dialogs need not rely on that.
        Platform::EndProcessOnLostDisplay();
        return true;
    }
    // Only the log records the failure here. The caller learns of it from the false return.
    LogPrintf(&g_Log, "DIALOG: no display to show the dialog on\n");
    return false;
}

int RunSettingsDialogWith(CSettingsDlg& logic, std::uint32_t ownerWindow,
                          const std::function<void(CDialogDriver&)>& whenShown)
{
    // The dialog lives on this stack frame, and its window is destroyed when this function
    // returns.
    CGtkSettingsDialog dialog(logic, ownerWindow);
    return dialog.Run(whenShown);
}

int RunPlaylistDialogWith(CPlaylistDlg& logic, const std::function<void(CPlaylistDriver&)>& whenShown)
{
    // The parent is the settings window when it is running, else null.
    CGtkPlaylistDialog dialog(logic, s_pActiveSettingsWindow);
    return dialog.Run(whenShown);
}

bool RunSettingsDialog(std::uint32_t ownerWindow)
{
    // The signals are taken first. Video then starts; if it fails, this is only logged. The
    // toolkit comes last.
    HandleTerminationSignals();
    // Our Direct3D layer lists the displays of the video system.
    if (!Platform::InitVideo())
        LogPrintf(&g_Log, "DIALOG: no video system; the monitor and mode lists stay empty\n");
    const bool shown = InitDialogToolkit();
    if (shown) {
        // The default hooks are copied and then customised before the logic takes them over.
        SettingsSystem system = DefaultSettingsSystem();
        // GLib's idle sources may be added from any thread; the dialog loops
        // dispatch them on this one.
        system.runOnDialogThread = [](std::function<void()> work) {
            // The work is moved to the heap and runs once on the loop's thread, because
            // G_SOURCE_REMOVE drops the source after it runs. The destroy notify then deletes the
            // function object.
            g_idle_add_full(
                G_PRIORITY_DEFAULT_IDLE,
                +[](gpointer data) -> gboolean {
                    (*static_cast<std::function<void()>*>(data))();
                    return G_SOURCE_REMOVE;
                },
                new std::function<void()>(std::move(work)),
                +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        };
        system.editPlaylist = [] {
            // Each playlist edit builds a new logic object on the product key and runs a nested
            // dialog; its result is ignored.
            CPlaylistDlg playlist(kProductKey);
            RunPlaylistDialogWith(playlist);
        };
        // The logic takes the system by move. It outlives the dialog, since both live in this
        // block.
        CSettingsDlg logic(std::move(system));
        RunSettingsDialogWith(logic, ownerWindow);
    }
    // Video is shut down on both paths, including when no display was found.
    Platform::ShutdownVideo();
    // A false return means that the dialog was never shown.
    return shown;
}

} // namespace FrontEnd
