// Run after every completed navigation, in the page's own world. One expression, without a ';' after
// it: the client's guard evaluates it.
(function () {
    // The direct-message script sometimes fails to start on the home page: load it once more,
    // at most once per document.
    try {
        if (!window.__ovDM && document.getElementById('topUsers') && !window.__ovDMRetry) {
            window.__ovDMRetry = true;
            var script = document.createElement('script');
            script.src = '/static/js/dm.js?fresh=' + Date.now();
            document.body.appendChild(script);
        }
    } catch (e) {
    }

    // Generation start and end, for the alerts of long jobs.
    try {
        if (window.ovJob && !window.__ovJobHook) {
            window.__ovJobHook = true;
            var job = window.ovJob;
            var save = job.save;
            var clear = job.clear;
            job.save = function (page, data) {
                try {
                    OVJob.postMessage(JSON.stringify({ event: 'start', page: page }));
                } catch (e) {
                }
                return save.apply(this, arguments);
            };
            job.clear = function (page) {
                try {
                    OVJob.postMessage(JSON.stringify({ event: 'end', page: page }));
                } catch (e) {
                }
                return clear.apply(this, arguments);
            };
        }
    } catch (e) {
    }
})()
