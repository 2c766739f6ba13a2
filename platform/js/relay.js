// Our isolated world, top-level documents of the console's origin only, at document start:
// relays the page's calls to the native handler "external" and hands back their replies.
// Each document draws a token that page script cannot read; a call carries it and its reply is
// handed only to the document whose token it carries, so a reply never settles a call of a
// document that replaced the caller. A host answers either through the handler's own reply
// (a promise) or by evaluating vantrelDeliver(reply) in this world.
(function () {
  var origin = VTL_ORIGIN;
  if (window.top !== window || location.origin !== origin) return;
  var handler = window.webkit.messageHandlers.external;
  var doc = document, Event = CustomEvent, stringify = JSON.stringify;
  var bytes = new Uint8Array(16), token = '';
  crypto.getRandomValues(bytes);
  for (var i = 0; i < bytes.length; i++) token += (bytes[i] + 256).toString(16).slice(1);

  // reply: [token, id, status, value as JSON text]
  function deliver(reply) {
    if (!Array.isArray(reply) || reply.length !== 4 || reply[0] !== token) return;
    doc.dispatchEvent(new Event('vantrel:reply', { detail: stringify(reply.slice(1)) }));
  }
  window.vantrelDeliver = deliver;

  doc.addEventListener('vantrel:invoke', function (event) {
    if (typeof event.detail !== 'string' || location.origin !== origin) return;
    var answer = handler.postMessage([token, event.detail]);
    if (answer && typeof answer.then === 'function') answer.then(deliver, function () {});
  });
})();
