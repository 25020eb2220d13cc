/*
 * Builds a view's widgets from a .ui file in the program's resource and keeps its translatable
 * texts, so that they can be set again in another language. The constructor reads the same bytes
 * twice: GtkBuilder makes the objects, then a GMarkup pass through the three callbacks below
 * collects each text with its object's id and property. The two results are joined by id into a
 * list of weakly watched targets. After close() a lookup by id stops the program, while
 * translate() still reaches the objects that others keep alive.
 */
#include "ui/gtk_ui_file.h"

#include <mutex>

#include "common/c_handle.h"
extern "C" {
#include "resources.h"  // generated C, without C++ guards
}
#include "state/localized.h"

namespace trevolin::ui {
namespace {

constexpr std::string_view kResourceRoot = "/com/kadrix/Trevolin/";

// Collects the translatable texts of a .ui file with the object each belongs to.
struct TextReader {
  std::vector<std::string> objects;  // ids of the enclosing <object>s ("" without id)
  int accessibility = 0;             // depth inside <accessibility>
  bool inText = false;
  std::string id, property, text;
  std::vector<std::pair<std::string, std::string>>* found = nullptr;  // (id, property) per text
  // Filled in step with `found`: index i in both is the same text, which the constructor counts on
  // when it joins them.
  std::vector<std::string>* sources = nullptr;
  std::string problem;
};

void startElement(GMarkupParseContext*, const char* element, const char** names,
                  const char** values, gpointer data, GError**) {
  auto* reader = static_cast<TextReader*>(data);
  auto attribute = [&](std::string_view name) -> const char* {
    for (int i = 0; names[i]; ++i) {
      if (name == names[i]) return values[i];
    }
    return nullptr;
  };
  std::string_view name(element);
  if (name == "object" || name == "template") {
    const char* id = attribute(name == "object" ? "id" : "class");
    // An object without id pushes "" all the same, since endElement() pops one entry per object.
    // The empty entry also keeps its texts from being credited to the object around it.
    reader->objects.emplace_back(id ? id : "");
  } else if (name == "accessibility") {
    ++reader->accessibility;
  } else if (name == "property") {
    const char* translatable = attribute("translatable");
    if (!translatable || std::string_view(translatable) != "yes") return;
    const char* property = attribute("name");
    std::string owner = reader->objects.empty() ? "" : reader->objects.back();
    if (owner.empty()) {
      // Only noted here: the parse goes on and the constructor stops the program after it. Of
      // several such texts the last is the one reported.
      reader->problem = std::string("a translatable \"") + (property ? property : "") +
                        "\" belongs to an object without id";
      return;
    }
    reader->inText = true;
    reader->id = owner;
    // Inside <accessibility>, "label" is stored as "accessible-label", so translate() can tell it
    // from the widget's own "label" property.
    reader->property = reader->accessibility > 0 ? std::string("accessible-") + property : property;
    reader->text.clear();
  }
}

void endElement(GMarkupParseContext*, const char* element, gpointer data, GError**) {
  auto* reader = static_cast<TextReader*>(data);
  std::string_view name(element);
  if (name == "object" || name == "template") {
    reader->objects.pop_back();
  } else if (name == "accessibility") {
    --reader->accessibility;
  } else if (name == "property" && reader->inText) {
    reader->inText = false;
    reader->found->emplace_back(reader->id, reader->property);
    reader->sources->push_back(reader->text);
  }
}

void textOf(GMarkupParseContext*, const char* text, gsize length, gpointer data, GError**) {
  auto* reader = static_cast<TextReader*>(data);
  // Appends rather than assigns, because a comment in the middle of a text makes GMarkup deliver
  // it in pieces.
  if (reader->inText) reader->text.append(text, length);
}

}  // namespace

void registerResources() {
  static std::once_flag once;
  std::call_once(once, [] { trevolin_register_resource(); });
}

std::string resourcePath(std::string_view path) {
  return std::string(kResourceRoot).append(path);
}

UiFile::UiFile(std::string_view path) : path_(resourcePath(path)) {
  registerResources();
  GErrorPtr error;
  GBytes* bytes = g_resources_lookup_data(path_.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, error.out());
  // g_error() ends the process, so the code below can count on valid bytes.
  if (!bytes) g_error("%s: %s", path_.c_str(), error->message);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));

  builder_ = GObjectPtr<GtkBuilder>::adopt(gtk_builder_new());
  // No catalogue of this name is installed: the builder keeps the Russian, and translate()
  // follows the page's language rather than the process locale.
  gtk_builder_set_translation_domain(builder_.get(), "trevolin");
  if (!gtk_builder_add_from_string(builder_.get(), data, static_cast<gssize>(size), error.out())) {
    g_error("%s: %s", path_.c_str(), error->message);
  }

  std::vector<std::pair<std::string, std::string>> owners;
  std::vector<std::string> sources;
  TextReader reader;
  reader.found = &owners;
  reader.sources = &sources;
  GMarkupParser parser{startElement, endElement, textOf, nullptr, nullptr};
  GMarkupParseContext* context =
      g_markup_parse_context_new(&parser, GMarkupParseFlags(0), &reader, nullptr);
  // The end call catches a document that stops inside an open element, which the first call alone
  // accepts.
  bool read = g_markup_parse_context_parse(context, data, static_cast<gssize>(size), error.out()) &&
              g_markup_parse_context_end_parse(context, error.out());
  g_markup_parse_context_free(context);
  // `data` points into these bytes, so they are released only once both the builder and the parser
  // have read them.
  g_bytes_unref(bytes);
  if (!read) g_error("%s: %s", path_.c_str(), error->message);
  if (!reader.problem.empty()) g_error("%s: %s", path_.c_str(), reader.problem.c_str());
  for (std::size_t i = 0; i < owners.size(); ++i) {
    auto text = std::make_unique<Text>();
    // Looks the id up while the builder is still there; an id the builder does not know stops the
    // program here.
    text->object.reset(object(owners[i].first.c_str()));
    text->property = owners[i].second;
    text->source = sources[i];
    texts_.push_back(std::move(text));
  }
}

void UiFile::close() {
  builder_.reset();
}

GObject* UiFile::object(const char* id) const {
  if (!builder_) g_error("%s: \"%s\" asked for after close()", path_.c_str(), id);
  GObject* found = gtk_builder_get_object(builder_.get(), id);
  if (!found) g_error("%s declares no \"%s\"", path_.c_str(), id);
  return found;
}

GtkWidget* UiFile::widget(const char* id) const {
  GObject* found = object(id);
  if (!GTK_IS_WIDGET(found)) g_error("%s: \"%s\" is not a widget", path_.c_str(), id);
  return GTK_WIDGET(found);
}

void UiFile::translate(std::string_view language) {
  // The language starts as "ru", the one the builder has just set, so translate("ru") on a fresh
  // view changes nothing.
  if (language_ == language) return;
  language_ = language;
  for (const auto& text : texts_) {
    GObject* target = text->object.get();
    // The watch is empty once its object is gone, for instance after the view dropped part of its
    // widgets.
    if (!target) continue;
    std::string shown(localized(text->source, language));
    // These two are accessible properties, not GObject ones, so g_object_set() could not reach
    // them.
    if (text->property == "accessible-label" || text->property == "accessible-description") {
      auto property = text->property == "accessible-label" ? GTK_ACCESSIBLE_PROPERTY_LABEL
                                                           : GTK_ACCESSIBLE_PROPERTY_DESCRIPTION;
      gtk_accessible_update_property(GTK_ACCESSIBLE(target), property, shown.c_str(), -1);
    } else {
      g_object_set(target, text->property.c_str(), shown.c_str(), nullptr);
    }
  }
}

}  // namespace trevolin::ui
