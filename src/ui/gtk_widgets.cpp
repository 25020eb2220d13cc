#include "ui/gtk_widgets.h"

#include <cstring>
#include <string>

#include "common/gobject_ptr.h"
#include "common/text.h"
#include "ui/symbols.h"

namespace trevolin::ui {

namespace {

// An icon only shows what its control's name says: readers skip it (an unnamed image otherwise),
// as they skip the icon GTK itself makes for a button's icon name, by its presentation role. The
// hidden state does not last: GTK 4.18 sets it on every map and unmap of the widget.
void hideImages(GtkWidget* widget) {
  if (GTK_IS_IMAGE(widget)) {
    // GTK takes a role only while readers have not met the widget, so an image gets its first
    // symbol before it is in a window (GTK warns otherwise); later symbols find the role set.
    if (gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget)) !=
        GTK_ACCESSIBLE_ROLE_PRESENTATION) {
      g_object_set(widget, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr);
    }
    return;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    hideImages(child);
  }
}

void nameButtonsByText(GtkWidget* widget) {
  // The walk ends at a button. Only a label that is its direct child gives the name; a button with
  // other content keeps the name it has.
  if (GTK_IS_BUTTON(widget)) {
    GtkWidget* child = gtk_button_get_child(GTK_BUTTON(widget));
    if (GTK_IS_LABEL(child)) setAccessibleLabel(widget, gtk_label_get_text(GTK_LABEL(child)));
    return;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    nameButtonsByText(child);
  }
}

// Where `setDescription` keeps a widget's description, to put it back over the one GTK makes of
// the tooltip.
constexpr char kDescriptionKey[] = "trevolin-description";

void applyDescription(GtkWidget* widget) {
  auto* description =
      static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kDescriptionKey));
  if (description) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   description, -1);
  } else {
    gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
  }
}

}  // namespace

void setSymbol(GtkWidget* widget, std::string_view symbol) {
  // A symbol outside the table becomes the empty icon name.
  std::string icon(symbolicIconFor(symbol).value_or(""));
  if (GTK_IS_IMAGE(widget)) {
    gtk_image_set_from_icon_name(GTK_IMAGE(widget), icon.c_str());
  } else if (GTK_IS_BUTTON(widget)) {
    const char* current = gtk_button_get_icon_name(GTK_BUTTON(widget));
    // The current name is null while the button shows something other than an icon, and a
    // std::string must not be compared with null.
    if (!current || icon != current) gtk_button_set_icon_name(GTK_BUTTON(widget), icon.c_str());
  } else if (GTK_IS_MENU_BUTTON(widget)) {
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(widget), icon.c_str());
  }
  // Comes last because a button creates its image when the icon name is set; before that there may
  // be nothing to hide.
  hideImages(widget);
}

void nameResponses(GtkWidget* alert) {
  nameButtonsByText(alert);
}

void setLabel(GtkWidget* widget, std::string_view text) {
  std::string label(text);
  const char* tooltip = gtk_widget_get_tooltip_text(widget);
  if (!tooltip || label != tooltip) {
    gtk_widget_set_tooltip_text(widget, label.c_str());
    // GTK makes the tooltip the description, which here is the name again: readers would say
    // it twice. The description is only what `setDescription` gave.
    applyDescription(widget);
  }
  setAccessibleLabel(widget, text);
}

void setAccessibleLabel(GtkWidget* widget, std::string_view text) {
  // A string_view need not end in a null character, which GTK's C strings require, hence the copy.
  // The -1 closes the variadic list.
  std::string label(text);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
}

void setDescription(GtkWidget* widget, std::string_view text) {
  g_object_set_data_full(G_OBJECT(widget), kDescriptionKey,
                         text.empty() ? nullptr : g_strndup(text.data(), text.size()), g_free);
  applyDescription(widget);
}

void setPressed(GtkWidget* widget, bool pressed) {
  // GTK's pressed state has three values, with "mixed" as the third; the bool covers the other
  // two.
  gtk_accessible_update_state(
      GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_PRESSED,
      pressed ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
}

void setCssClass(GtkWidget* widget, const char* name, bool on) {
  if (gtk_widget_has_css_class(widget, name) == on) return;
  if (on) {
    gtk_widget_add_css_class(widget, name);
  } else {
    gtk_widget_remove_css_class(widget, name);
  }
}

GtkWidget* iconOverCaption(std::string_view symbol, std::string_view caption) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* image = gtk_image_new();
  setSymbol(image, symbol);
  std::string text(caption);
  GtkWidget* label = gtk_label_new(text.c_str());
  // Lets the label become narrower than its caption, so a long one does not dictate the width of
  // the box.
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_box_append(GTK_BOX(box), image);
  gtk_box_append(GTK_BOX(box), label);
  return box;
}

void releaseFocus(GtkWidget* widget) {
  GtkRoot* root = gtk_widget_get_root(widget);
  // A widget that is not in a window yet has no root, and this check covers that null too.
  if (!GTK_IS_WINDOW(root)) return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(root));
  // A widget does not count as its own ancestor, so it is compared separately.
  if (focus && (focus == widget || gtk_widget_is_ancestor(focus, widget))) {
    gtk_window_set_focus(GTK_WINDOW(root), nullptr);
  }
}

void setShown(GtkWidget* widget, bool shown) {
  if (!shown) releaseFocus(widget);
  if (gtk_widget_get_visible(widget) != shown) gtk_widget_set_visible(widget, shown);
}

namespace {

// What of `typed` fits beside `present` within `maxUnits` UTF-16 units, cut between characters.
std::string_view fitting(std::string_view present, std::string_view typed, std::size_t maxUnits) {
  // With a limit of 10 and 8 units present, 2 are left, so "abc" is cut to "ab". An emoji of 2
  // units does not fit into 1 and is dropped whole. Text already over the limit leaves 0, where
  // the plain subtraction would wrap round to a huge number.
  std::size_t used = text::utf16Length(present);
  return text::capUtf16(typed, used >= maxUnits ? 0 : maxUnits - used);
}

// Typing and pasting insert only what fits; the insertion stays one ordinary edit, so undo and
// input methods see nothing unusual.
void onEditableInsert(GtkEditable* editable, const char* typed, int length, int* position,
                      const std::size_t* maxUnits) {
  // A negative length means the text ends at its null character.
  std::string_view all(typed, length < 0 ? std::strlen(typed) : static_cast<std::size_t>(length));
  std::string_view kept = fitting(gtk_editable_get_text(editable), all, *maxUnits);
  if (kept.size() == all.size()) return;
  // The default handler runs after this one, so stopping the emission keeps the full text out.
  g_signal_stop_emission_by_name(editable, "insert-text");
  if (kept.empty()) return;
  // Inserting the shortened text emits "insert-text" again, hence withoutHandlers(). The nested
  // call also moves `position` past what went in.
  withoutHandlers(editable, maxUnits, [&] {
    gtk_editable_insert_text(editable, kept.data(), static_cast<int>(kept.size()), position);
  });
}

void onBufferInsert(GtkTextBuffer* buffer, GtkTextIter* location, const char* typed, int length,
                    const std::size_t* maxUnits) {
  std::string_view all(typed, length < 0 ? std::strlen(typed) : static_cast<std::size_t>(length));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // The buffer returns a new string here, while `kept` below points into `typed` and not into this
  // copy.
  GCharPtr present{gtk_text_buffer_get_text(buffer, &start, &end, FALSE)};
  std::string_view kept = fitting(present.get(), all, *maxUnits);
  if (kept.size() == all.size()) return;
  g_signal_stop_emission_by_name(buffer, "insert-text");
  if (kept.empty()) return;
  // The nested insertion moves `location` past what it inserted, as the default handler would.
  withoutHandlers(buffer, maxUnits, [&] {
    gtk_text_buffer_insert(buffer, location, kept.data(), static_cast<int>(kept.size()));
  });
}

}  // namespace

SignalConnection capWhileTyping(GtkEditable* editable, const std::size_t* maxUnits) {
  // An entry's text lives in the GtkText it delegates to, which is where insertions happen.
  while (GtkEditable* delegate = gtk_editable_get_delegate(editable)) editable = delegate;
  // The handler reads the limit through the pointer at each insertion, so the pointer must stay
  // valid while connected.
  return connect(editable, "insert-text", onEditableInsert, maxUnits);
}

SignalConnection capWhileTyping(GtkTextBuffer* buffer, const std::size_t* maxUnits) {
  return connect(buffer, "insert-text", onBufferInsert, maxUnits);
}

}  // namespace trevolin::ui
