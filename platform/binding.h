// Typed binding of C++ functions to page script: the arguments arrive as one JSON array and the
// result leaves as JSON text. The parameter and result types of the function decide both.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vtl::binding {

// An error given back by a bound function: the page's promise is rejected with its message.
struct Error {
  std::string message;
};

// What a call comes to: the JSON text of the value on success, of the message on failure.
struct Outcome {
  bool ok = false;
  std::string json;
};

using BoundFunction = std::function<Outcome(const nlohmann::json& params)>;

inline constexpr const char* argumentsMismatch = "function arguments mismatch";

// Encodes a value as JSON text; invalid UTF-8 and the like become a failure, not an exception.
template <typename T>
Outcome encodeValue(const T& value) {
  try {
    return {true, nlohmann::json(value).dump()};
  } catch (const nlohmann::json::exception& e) {
    return {false, nlohmann::json(std::string("cannot encode result: ") + e.what())
                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
}

inline Outcome failure(const std::string& message) {
  return {false,
          nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

namespace detail {

template <typename T>
std::optional<T> decodeArgument(const nlohmann::json& value, std::size_t index, std::string& error) {
  if constexpr (std::is_same_v<T, std::string>) {
    // A text parameter takes a JSON string, and null (undefined on the page) as the empty text.
    if (value.is_null()) return std::string();
    if (value.is_string()) return value.get<std::string>();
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

template <typename Result>
struct ResultRule {  // a single value that is not an error
  template <typename Call>
  static Outcome run(Call&& call) {
    return encodeValue(call());
  }
};
template <>
struct ResultRule<void> {  // no result: success with null
  template <typename Call>
  static Outcome run(Call&& call) {
    call();
    return {true, "null"};
  }
};
template <>
struct ResultRule<std::optional<Error>> {  // an error alone: failure with it, otherwise null
  template <typename Call>
  static Outcome run(Call&& call) {
    auto error = call();
    return error ? failure(error->message) : Outcome{true, "null"};
  }
};
template <typename Value>
struct ResultRule<std::pair<Value, std::optional<Error>>> {  // a value and an error
  template <typename Call>
  static Outcome run(Call&& call) {
    auto [value, error] = call();
    return error ? failure(error->message) : encodeValue(value);
  }
};

template <typename Result, typename... Args, std::size_t... I>
Outcome invoke(const std::function<Result(Args...)>& function, const nlohmann::json& params,
               std::index_sequence<I...>) {
  std::string error;
  std::tuple<std::optional<std::decay_t<Args>>...> decoded;
  const bool allDecoded =
      ((std::get<I>(decoded) = decodeArgument<std::decay_t<Args>>(params[I], I, error),
        std::get<I>(decoded).has_value()) && ...);
  if (!allDecoded) return failure(error);
  return ResultRule<Result>::run([&] { return function(std::move(*std::get<I>(decoded))...); });
}

}  // namespace detail

// Wraps a function so that it can be called with the page's JSON array of arguments.
template <typename Result, typename... Args>
BoundFunction bind(std::function<Result(Args...)> function) {
  return [function = std::move(function)](const nlohmann::json& params) -> Outcome {
    if (!params.is_array())
      return failure("params: cannot decode JSON " + std::string(params.type_name()) +
                     " as an array of arguments");
    if (params.size() != sizeof...(Args)) return failure(argumentsMismatch);
    return detail::invoke(function, params, std::index_sequence_for<Args...>{});
  };
}

template <typename F>
BoundFunction bind(F function) {
  return bind(std::function(std::move(function)));
}

}  // namespace vtl::binding
