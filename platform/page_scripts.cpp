#include "platform/page_scripts.h"

namespace vtl::pagescripts {

std::string externalChannel() {
  return R"JS((function () {
  if (window.top !== window) return;
  var doc = document, Event = CustomEvent, parse = JSON.parse;
  window.external = {
    invoke: function (text) {
      doc.dispatchEvent(new Event('vantrel:invoke', { detail: String(text) }));
    }
  };
  doc.addEventListener('vantrel:reply', function (event) {
    var reply = parse(event.detail), rpc = window._rpc;
    var pending = rpc && rpc[reply[0]];
    if (!pending) return;
    delete rpc[reply[0]];
    var value;
    try { value = parse(reply[2]); } catch (e) {
      pending.reject(new Error('Failed to parse binding result as JSON'));
      return;
    }
    if (reply[1] === 0) pending.resolve(value); else pending.reject(value);
  });
})();)JS";
}

std::string relay(const std::string& originJson) {
  return "(function () {\n"
         "  if (window.top !== window || location.origin !== " + originJson + ") return;\n"
         "  var post = window.webkit.messageHandlers.external;\n"
         "  document.addEventListener('vantrel:invoke', function (event) {\n"
         "    if (typeof event.detail === 'string') post.postMessage(event.detail);\n"
         "  });\n"
         "})();";
}

std::string boundFunction(const std::string& nameJson, const std::string& originJson) {
  return "(function () {\n"
         "  if (window.top !== window || location.origin !== " + originJson + ") return;\n"
         "  var name = " + nameJson + ";\n"
         "  var rpc = window._rpc || (window._rpc = { nextSeq: 1 });\n"
         "  window[name] = function () {\n"
         "    var seq = rpc.nextSeq++;\n"
         "    var promise = new Promise(function (resolve, reject) {\n"
         "      rpc[seq] = { resolve: resolve, reject: reject };\n"
         "    });\n"
         "    window.external.invoke(JSON.stringify({\n"
         "      id: seq, method: name, params: Array.prototype.slice.call(arguments) }));\n"
         "    return promise;\n"
         "  };\n"
         "})();";
}

std::string reply(const std::string& originJson, const std::string& detailJson) {
  return "if (location.origin === " + originJson + ") document.dispatchEvent(" +
         "new CustomEvent('vantrel:reply', { detail: " + detailJson + " }));";
}

}  // namespace vtl::pagescripts
