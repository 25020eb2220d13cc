#pragma once

// Every message of the account subsystem the page receives, in the language the system gives
// each one (the sign-in window's texts are in its .ui file).
namespace trevolin::account::messages {

// Backend configuration and requests.
inline constexpr char kNotConfigured[] = "Configure your HTTPS server first";
inline constexpr char kInvalidRequest[] = "Invalid API request";
inline constexpr char kInvalidOrigin[] = "Use an HTTPS server origin without a path";
inline constexpr char kBodyTooLarge[] = "Server file exceeds the 100 MB beta limit";
inline constexpr char kCouldNotStartRequest[] = "Could not start the request";
// A request ended because the app quits (nobody reads the reply).
inline constexpr char kShuttingDown[] = "The app is quitting";
inline constexpr char kInvalidResponse[] = "Invalid server response";

// Starting a sign-in.
inline constexpr char kCouldNotSave[] = "Could not save sign-in securely";
inline constexpr char kInvalidProvider[] = "Invalid login provider";
inline constexpr char kCouldNotCreate[] = "Could not create secure sign-in";
inline constexpr char kWindowInProgress[] = "Завершите или отмените текущее окно входа.";
inline constexpr char kTelegramInProgress[] = "Завершите или отмените текущий вход через Telegram.";
inline constexpr char kCouldNotPrepare[] = "Не удалось подготовить вход.";
inline constexpr char kTelegramConfigUnreadable[] = "Could not read Telegram sign-in configuration";
inline constexpr char kTelegramNotConfigured[] =
    "Telegram sign-in is not configured on this server";

// How a sign-in ended ("kadrix-auth-changed").
inline constexpr char kTimedOut[] = "Время входа истекло. Начните вход ещё раз.";
inline constexpr char kExchangeFailed[] =
    "Не удалось завершить вход через Telegram. Проверьте подключение и попробуйте снова.";
inline constexpr char kBadReturnLink[] = "Telegram вернул некорректный ответ. Начните вход заново.";
inline constexpr char kExpired[] = "Вход устарел. Начните его заново из приложения.";
inline constexpr char kCancelled[] = "Вход отменён. Можно попробовать снова.";
inline constexpr char kCouldNotOpen[] = "Не удалось открыть вход. Попробуйте ещё раз.";
inline constexpr char kWindowUnavailable[] =
    "Окно входа недоступно. Вернитесь в Trevolin и попробуйте снова.";
inline constexpr char kTelegramReturnExpired[] = "Sign-in expired. Try again from the app";

}  // namespace trevolin::account::messages
