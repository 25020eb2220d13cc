#include "state/localized.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "build_config.h"

namespace trevolin {
namespace {

struct Translation {
  std::string english;
  std::string ukrainian;
};

// Lookups run on every redraw: find by string_view without building a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Table = std::unordered_map<std::string, Translation, TextHash, std::equal_to<>>;

// The channel hint carries an example link with Telegram's public link host in the middle.
std::string channelHint(std::string_view first, std::string_view second) {
  return std::string(first) + "https://" + build::kTelegramLinkHost + "/username" +
         std::string(second);
}

// Built on the first lookup in another language than Russian, then kept for the process.
const Table& table() {
  static const Table kTable = [] {
    Table t{
        {"Главная", {"Home", "Головна"}},
        {"Разделы", {"Sections", "Розділи"}},
        {"Дизайн", {"Design", "Дизайн"}},
        {"Комьюнити", {"Community", "Спільнота"}},
        {"Настройки", {"Settings", "Налаштування"}},
        {"Настройки рабочего пространства",
         {"Workspace settings", "Налаштування робочого простору"}},
        {"Назад", {"Back", "Назад"}},
        {"Меню", {"Menu", "Меню"}},
        {"Композиции", {"Compositions", "Композиції"}},
        {"Экспортировать", {"Export", "Експортувати"}},
        {"Импортировать", {"Import", "Імпортувати"}},
        {"Создать проект", {"Create project", "Створити проєкт"}},
        {"Отменить", {"Undo", "Скасувати"}},
        {"Повторить", {"Redo", "Повторити"}},
        {"Слои", {"Layers", "Шари"}},
        {"Плагины", {"Plugins", "Плагіни"}},
        {"Действия проекта", {"Project actions", "Дії проєкту"}},
        {"Фигуры", {"Shapes", "Фігури"}},
        {"Анимация", {"Animation", "Анімація"}},
        {"Импорт", {"Import", "Імпорт"}},
        {"Перо", {"Pen", "Перо"}},
        {"Эффекты", {"Effects", "Ефекти"}},
        {"Обзор", {"Discover", "Огляд"}},
        {"Сохранённое", {"Saved", "Збережене"}},
        {"Ваши работы", {"Yours", "Ваші роботи"}},
        {"Раздел комьюнити", {"Community section", "Розділ спільноти"}},
        {"Войти в аккаунт", {"Sign in", "Увійти в обліковий запис"}},
        {"Выбрано", {"Selected", "Вибрано"}},
        {"Включено", {"Enabled", "Увімкнено"}},
        {"Пауза", {"Pause", "Пауза"}},
        {"Воспроизвести", {"Play", "Відтворити"}},
        {"Повторять", {"Loop", "Повторювати"}},
        {"Развернуть холст", {"Expand canvas", "Розгорнути полотно"}},
        {"Обычный размер холста", {"Restore canvas size", "Звичайний розмір полотна"}},
        {"Не удалось открыть файл", {"Could not open file", "Не вдалося відкрити файл"}},
        {"Попробуйте выбрать SVG, JSON или AEP ещё раз.",
         {"Try choosing an SVG, JSON or AEP file again.",
          "Спробуйте вибрати SVG, JSON або AEP ще раз."}},
        {"ОК", {"OK", "Гаразд"}},
        {"Работы", {"Works", "Роботи"}},
        {"Дополнения", {"Add-ons", "Доповнення"}},
        {"Поиск в комьюнити", {"Search community", "Пошук у спільноті"}},
        {"Очистить поиск", {"Clear search", "Очистити пошук"}},
        {"Новый проект", {"New project", "Новий проєкт"}},
        {"Импорт SVG или проекта", {"Import SVG or project", "Імпорт SVG або проєкту"}},
        {"Шаблоны", {"Templates", "Шаблони"}},
        {"Импортировать плагин", {"Import plugin", "Імпортувати плагін"}},
        {"Отмена", {"Cancel", "Скасувати"}},
        {"Создать", {"Create", "Створити"}},
        {"Моя анимация", {"My animation", "Моя анімація"}},
        {"Новая анимация", {"New animation", "Нова анімація"}},
        {"Название", {"Name", "Назва"}},
        {"Формат", {"Format", "Формат"}},
        {"Стикер Telegram", {"Telegram sticker", "Стікер Telegram"}},
        {"Публикация", {"Social post", "Публікація"}},
        {"История", {"Story", "Історія"}},
        {"Ширина", {"Width", "Ширина"}},
        {"Высота", {"Height", "Висота"}},
        {"Длительность, с", {"Duration, s", "Тривалість, с"}},
        {"Частота кадров", {"Frame rate", "Частота кадрів"}},
        {"Прозрачный фон", {"Transparent background", "Прозорий фон"}},
        {"Размер от 16 до 4096 px, длительность от 0,1 до 60 с.",
         {"Size 16–4096 px, duration 0.1–60 s.",
          "Розмір від 16 до 4096 px, тривалість від 0,1 до 60 с."}},
        {"Профиль автора", {"Creator profile", "Профіль автора"}},
        {"Имя в Trevolin", {"Name in Trevolin", "Ім’я в Trevolin"}},
        {"О себе", {"Bio", "Про себе"}},
        {"Сохранить", {"Save", "Зберегти"}},
        {"Сохранить файл", {"Save File", "Зберегти файл"}},
        {"Имя и описание будут видны рядом с вашими публикациями. Профиль Telegram не изменится.",
         {"Your name and bio appear with your publications. Your Telegram profile stays unchanged.",
          "Ім’я та опис відображатимуться біля ваших публікацій. Профіль Telegram не зміниться."}},
        {"Оставьте имя пустым, чтобы использовать имя из Telegram.",
         {"Leave the name empty to use your Telegram name.",
          "Залиште ім’я порожнім, щоб використовувати ім’я з Telegram."}},
        {"Канал Telegram", {"Telegram channel", "Канал Telegram"}},
        {"Статистика автора", {"Creator insights", "Статистика автора"}},
        {"За всё время", {"All time", "За весь час"}},
        {"Публикации", {"Publications", "Публікації"}},
        {"Просмотры", {"Views", "Перегляди"}},
        {"Сохранения", {"Saves", "Збереження"}},
        {"Последние публикации", {"Recent publications", "Останні публікації"}},
        {"Готово", {"Done", "Готово"}},
        {"Пока нет публикаций", {"No publications yet", "Публікацій поки немає"}},
        {"Здесь появятся показатели ваших работ, плагинов, дополнений и UI-китов.",
         {"Your works, plugins, add-ons and UI kits will appear here with their metrics.",
          "Тут з’являться показники ваших робіт, плагінів, доповнень і UI-кітів."}},
        {"Просмотры и установки считаются один раз для аккаунта или устройства в каждой "
         "публикации. Собственные действия не учитываются.",
         {"Views and installs count once per account or device for each publication. Your own "
          "actions are excluded.",
          "Перегляди та встановлення враховуються один раз для акаунта або пристрою в кожній "
          "публікації. Власні дії не враховуються."}},
        {"Установки и копии", {"Installs and copies", "Встановлення та копії"}},
        {"Начало сбора", {"Tracking since", "Початок обліку"}},
        {"Все публикации", {"All publications", "Усі публікації"}},
        {"Мои публикации", {"My publications", "Мої публікації"}},
        {"Фильтр публикаций", {"Publication filter", "Фільтр публікацій"}},
    };
    t.emplace(channelHintKey(),
              Translation{channelHint("Public @username or ",
                                      " link. Your channel will appear on your profile."),
                          channelHint("Публічний @username або посилання ",
                                      ". Канал буде видно у вашому профілі.")});
    return t;
  }();
  return kTable;
}

}  // namespace

std::string channelHintKey() {
  return channelHint("Публичный @username или ссылка ", ". Канал будет виден в вашем профиле.");
}

std::string_view localized(std::string_view russian, std::string_view language) {
  if (language == "ru") return russian;
  const Table& t = table();
  auto it = t.find(russian);
  if (it == t.end()) return russian;
  return language == "uk" ? it->second.ukrainian : it->second.english;
}

std::size_t localizedTableSize() {
  return table().size();
}

}  // namespace trevolin
