// A page that fails on purpose: once while loading, and again on every press of the button.
(function () {
    'use strict';
    document.getElementById('throwError').addEventListener('click', function () {
        throw new Error('Thrown by the button');
    });
})();
throw new Error('Thrown while the page loaded');
