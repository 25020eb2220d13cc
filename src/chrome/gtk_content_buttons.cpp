#include "chrome/gtk_content_buttons.h"

#include <algorithm>
#include <set>

namespace trevolin::chrome {
ContentButtons::ContentButtons(std::weak_ptr<ViewPort> port) : port_(std::move(port)) {}

ContentButtons::~ContentButtons() = default;

ContentButtons::Entry& ContentButtons::make(const NativeContentButton& item) {
  auto entry = std::make_unique<Entry>();
  entry->id = item.id;
  entry->owner = this;
  UiFile ui("chrome/content_button.ui");
  GtkWidget* button = ui.widget("content-button");
  // This reference outlives both the closed UI file and the removals from the layer during
  // restacking, so the same widget can be added again.
  entry->button = GObjectPtr<GtkWidget>::retain(button);
  entry->image = ui.widget("content-button-icon");
  entry->label = ui.widget("content-button-label");
  ui.close();
  std::string name = "content-button:" + item.id;
  gtk_widget_set_name(button, name.c_str());
  // The handler gets the Entry's own address, which stays the same when the unique_ptr moves into
  // the map below.
  entry->clicked = connect(GTK_BUTTON(button), "clicked", onClicked, entry.get());
  auto [it, added] = buttons_.emplace(item.id, std::move(entry));
  return *it->second;
}

void ContentButtons::apply(Entry& entry, const NativeContentButton& item, bool enabled) {
  // Moves and scope changes are not part of the look, so a button that differs in nothing else
  // returns early here.
  Look look{item.label, item.symbol, item.prominent, enabled};
  if (entry.look == look) return;
  entry.look = std::move(look);
  GtkWidget* button = entry.button.get();
  if (item.label != gtk_label_get_text(GTK_LABEL(entry.label))) {
    gtk_label_set_text(GTK_LABEL(entry.label), item.label.c_str());
  }
  setAccessibleLabel(button, item.label);
  setShown(entry.image, item.symbol.has_value());
  if (item.symbol) setSymbol(entry.image, *item.symbol);
  setCssClass(button, "suggested-action", item.prominent);
  setCssClass(button, "chrome-glass", !item.prominent);
  gtk_widget_set_sensitive(button, enabled);
}

void ContentButtons::reconcile(const OverlayPlan& plan, const NativeChromeState& chrome,
                               FrameLayer& layer, bool restack) {
  std::set<std::string, std::less<>> wanted;
  for (const auto& planned : plan.contentButtons) wanted.insert(planned.item->id);
  for (auto it = buttons_.begin(); it != buttons_.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    layer.remove(it->second->button.get());
    it = buttons_.erase(it);
  }
  std::erase_if(order_, [&](const std::string& id) { return !wanted.contains(id); });
  std::vector<std::string> order;
  for (const auto& planned : plan.contentButtons) order.push_back(planned.item->id);
  // Later buttons lie above earlier ones. When the survivors keep their order and new ones only
  // come on top, nothing moves; otherwise all are stacked again (a moved button is re-added).
  bool keepsOrder = !restack && std::equal(order_.begin(), order_.end(), order.begin());
  // A button the keyboard is on keeps it through being stacked again. The window's focus
  // widget, also while another window is active (GTK 4.18 marks has-focus only in the active
  // one, and the keyboard comes back to that widget when this window is active again).
  GtkWidget* focused = nullptr;
  if (!keepsOrder) {
    for (const auto& id : order_) {
      GtkWidget* button = buttons_.at(id)->button.get();
      if (gtk_widget_is_focus(button)) focused = button;
      layer.remove(button);
    }
  }
  for (const auto& planned : plan.contentButtons) {
    const NativeContentButton& item = *planned.item;
    auto it = buttons_.find(item.id);
    Entry& entry = it != buttons_.end() ? *it->second : make(item);
    entry.scopeID = chrome.scopeID;
    apply(entry, item, planned.enabled);
    layer.place(entry.button.get(), item.frame);
  }
  if (focused && gtk_widget_get_parent(focused)) gtk_widget_grab_focus(focused);
  order_ = std::move(order);
}

void ContentButtons::onClicked(GtkButton*, Entry* entry) {
  if (auto port = entry->owner->port_.lock()) {
    // Copies: the page's answer may replace the entry while the event is sent.
    std::string id = entry->id;
    std::string scopeID = entry->scopeID;
    port->sendContentAction(id, scopeID);
  }
}

}  // namespace trevolin::chrome
