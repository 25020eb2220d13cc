#include "ui/gtk_widgets.h"

#include <string>

#include "ui/symbols.h"

namespace trevolin::ui {

namespace {

// An icon only shows what its control's name says: readers skip it (an unnamed image otherwise).
void hideImages(GtkWidget* widget) {
  if (GTK_IS_IMAGE(widget)) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    return;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    hideImages(child);
  }
}

void nameButtonsByText(GtkWidget* widget) {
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

}  // namespace

void setSymbol(GtkWidget* widget, std::string_view symbol) {
  std::string icon(symbolicIconFor(symbol).value_or(""));
  if (GTK_IS_IMAGE(widget)) {
    gtk_image_set_from_icon_name(GTK_IMAGE(widget), icon.c_str());
  } else if (GTK_IS_BUTTON(widget)) {
    const char* current = gtk_button_get_icon_name(GTK_BUTTON(widget));
    if (!current || icon != current) gtk_button_set_icon_name(GTK_BUTTON(widget), icon.c_str());
  } else if (GTK_IS_MENU_BUTTON(widget)) {
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(widget), icon.c_str());
  }
  hideImages(widget);
}

void nameResponses(AdwMessageDialog* dialog) {
  nameButtonsByText(GTK_WIDGET(dialog));
}

void setLabel(GtkWidget* widget, std::string_view text) {
  std::string label(text);
  const char* tooltip = gtk_widget_get_tooltip_text(widget);
  if (!tooltip || label != tooltip) gtk_widget_set_tooltip_text(widget, label.c_str());
  setAccessibleLabel(widget, text);
}

void setAccessibleLabel(GtkWidget* widget, std::string_view text) {
  std::string label(text);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
}

void setDescription(GtkWidget* widget, std::string_view text) {
  std::string description(text);
  if (description.empty()) {
    gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
  } else {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   description.c_str(), -1);
  }
}

void setPressed(GtkWidget* widget, bool pressed) {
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
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_box_append(GTK_BOX(box), image);
  gtk_box_append(GTK_BOX(box), label);
  return box;
}

void releaseFocus(GtkWidget* widget) {
  GtkRoot* root = gtk_widget_get_root(widget);
  if (!GTK_IS_WINDOW(root)) return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(root));
  if (focus && (focus == widget || gtk_widget_is_ancestor(focus, widget))) {
    gtk_window_set_focus(GTK_WINDOW(root), nullptr);
  }
}

void setShown(GtkWidget* widget, bool shown) {
  if (!shown) releaseFocus(widget);
  if (gtk_widget_get_visible(widget) != shown) gtk_widget_set_visible(widget, shown);
}

}  // namespace trevolin::ui
