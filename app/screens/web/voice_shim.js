// The page's voice channel, unless the page brought its own. Runs after the hook script.
(function () {
    if (window.OVVoice) return;
    window.OVVoice = {
        postMessage: function (m) {
            try {
                window.chrome.webview.postMessage(JSON.stringify({ ch: 'OVVoice', data: String(m) }));
            } catch (e) {
            }
        }
    };
})();
