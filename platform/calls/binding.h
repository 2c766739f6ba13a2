// Typed binding of C++ functions to page script: the arguments arrive as one JSON array and the
// result leaves as JSON text. The parameter and result types of the function decide both.
// A bound function may finish later: it is handed a continuation that it calls exactly once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/calls/json_text.h"
#include "platform/base/secret_text.h"

namespace vtl::binding {

using Error = vtl::Error;

// The channel's JSON: its texts wipe their buffers, since call messages and replies carry keys.
using Json = nlohmann::basic_json<std::map, std::vector, SecretText>;

// What a call comes to: the JSON text of the value on success, of the message on failure.
struct Outcome {
  bool ok = false;
  SecretText json;
};

// Called once with the call's outcome; it may run after the bound function has returned.
using Completion = std::function<void(Outcome)>;
using BoundFunction = std::function<void(const Json& params, Completion complete)>;

// The continuation a bound function that finishes later is handed as its first parameter.
template <typename Result>
using Done = std::function<void(Result)>;

inline constexpr const char* argumentsMismatch = "function arguments mismatch";

// Encodes a value as JSON text; invalid UTF-8 and the like become a failure, not an exception.
template <typename T>
Outcome encodeValue(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    // A text may be a key: written into our own wiping buffer, not through the library's writer.
    if (auto json = jsonString(value)) return {true, std::move(*json)};
    return {false, Json("cannot encode result: the text is not valid UTF-8").dump()};
  } else {
    try {
      return {true, Json(value).dump()};
    } catch (const nlohmann::json::exception& e) {
      return {false, Json(std::string("cannot encode result: ") + e.what())
                         .dump(-1, ' ', false, Json::error_handler_t::replace)};
    }
  }
}

inline Outcome failure(const std::string& message) {
  return {false, Json(message).dump(-1, ' ', false, Json::error_handler_t::replace)};
}

namespace detail {

template <typename T>
std::optional<T> decodeArgument(const Json& value, std::size_t index, std::string& error) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, SecretText>) {
    // A text parameter takes a JSON string, and null (undefined on the page) as the empty text.
    if (value.is_null()) return T();
    if (value.is_string()) {
      const auto& text = value.get_ref<const Json::string_t&>();
      return T(text.begin(), text.end());
    }
    error = "argument " + std::to_string(index + 1) + ": cannot decode JSON " +
            std::string(value.type_name()) + " as a string";
    return std::nullopt;
  } else {
    try {
      return value.get<T>();
    } catch (const nlohmann::json::exception& e) {
      error = "argument " + std::to_string(index + 1) + ": " + e.what();
      return std::nullopt;
    }
  }
}

// How a function's result becomes an outcome.
template <typename Result>
struct ResultRule {  // a single value that is not an error
  static Outcome outcome(const Result& value) { return encodeValue(value); }
};
template <>
struct ResultRule<std::optional<Error>> {  // an error alone: failure with it, otherwise null
  static Outcome outcome(const std::optional<Error>& error) {
    return error ? failure(error->message) : Outcome{true, "null"};
  }
};
template <typename Value>
struct ResultRule<std::pair<Value, std::optional<Error>>> {  // a value and an error
  static Outcome outcome(const std::pair<Value, std::optional<Error>>& result) {
    return result.second ? failure(result.second->message) : encodeValue(result.first);
  }
};

// Decodes every argument, or gives the decoder's message.
template <typename... Args, std::size_t... I>
std::optional<std::tuple<Args...>> decodeAll(const Json& params, std::string& error,
                                             std::index_sequence<I...>) {
  std::tuple<std::optional<Args>...> decoded;
  const bool allDecoded =
      ((std::get<I>(decoded) = decodeArgument<Args>(params[I], I, error),
        std::get<I>(decoded).has_value()) && ...);
  if (!allDecoded) return std::nullopt;
  return std::tuple<Args...>(std::move(*std::get<I>(decoded))...);
}

// The array check, the count check and the decoding that every binding shares.
template <typename... Args>
std::optional<std::tuple<Args...>> decodeParams(const Json& params, const Completion& complete) {
  if (!params.is_array()) {
    complete(failure("params: cannot decode JSON " + std::string(params.type_name()) +
                     " as an array of arguments"));
    return std::nullopt;
  }
  if (params.size() != sizeof...(Args)) {
    complete(failure(argumentsMismatch));
    return std::nullopt;
  }
  std::string error;
  auto decoded = decodeAll<Args...>(params, error, std::index_sequence_for<Args...>{});
  if (!decoded) complete(failure(error));
  return decoded;
}

}  // namespace detail

// Binds a function that answers at once.
template <typename Result, typename... Args>
BoundFunction bind(std::function<Result(Args...)> function) {
  return [function = std::move(function)](const Json& params, Completion complete) {
    auto args = detail::decodeParams<std::decay_t<Args>...>(params, complete);
    if (!args) return;
    if constexpr (std::is_void_v<Result>) {
      std::apply(function, std::move(*args));
      complete(Outcome{true, "null"});  // no result: success with null
    } else {
      complete(detail::ResultRule<Result>::outcome(std::apply(function, std::move(*args))));
    }
  };
}

// Binds a function that finishes later: it takes its continuation first, then the arguments.
template <typename Result, typename... Args>
BoundFunction bind(std::function<void(Done<Result>, Args...)> function) {
  return [function = std::move(function)](const Json& params, Completion complete) {
    auto args = detail::decodeParams<std::decay_t<Args>...>(params, complete);
    if (!args) return;
    Done<Result> done = [complete](Result result) {
      complete(detail::ResultRule<Result>::outcome(result));
    };
    std::apply(function, std::tuple_cat(std::make_tuple(std::move(done)), std::move(*args)));
  };
}

template <typename F>
BoundFunction bind(F function) {
  return bind(std::function(std::move(function)));
}

}  // namespace vtl::binding
