// Marks the current edition in the page title bar.
window.courierEdition = "2004-12-22";
