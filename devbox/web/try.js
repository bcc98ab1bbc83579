// Buttons that use the browser's own alert and window.open.
(function () {
    'use strict';
    // /try?greet=1 says hello as soon as the page runs, before anything else is ready.
    if (/[?&]greet=1(&|$)/.test(location.search))
        alert('Welcome to the try page');
    document.getElementById('sayHello').addEventListener('click', function () {
        alert('Hello from the appliance');
    });
    document.getElementById('openWindow').addEventListener('click', function () {
        window.open('/opened');
    });
})();
