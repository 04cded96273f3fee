// The plug-in's popup menu, its boxes and the downloads of its save command, as parts of the page.

let openMenu = null;

function closeMenu() {
  openMenu?.remove();
  openMenu = null;
}

export function element(tag, style, text) {
  const made = document.createElement(tag);
  made.style.cssText = style;
  if (text != null) made.textContent = text;
  return made;
}

const MENU_STYLE =
  "position:fixed;z-index:2147483647;background:#f0f0f0;border:1px solid #808080;" +
  "box-shadow:2px 2px 3px rgba(0,0,0,.3);font:12px sans-serif;padding:2px 0;min-width:8em";
const ITEM_STYLE = "padding:3px 18px;cursor:default;white-space:pre";
const DIALOG_STYLE = "border:1px solid #808080;padding:0;font:12px sans-serif;min-width:18em";
const CAPTION_STYLE = "background:#000080;color:#fff;font-weight:bold;padding:3px 6px";
const BUTTON_STYLE = "margin:0 4px;min-width:6em";

export function showMenu(x, y, items) {
  closeMenu();
  const menu = element("div", MENU_STYLE);
  menu.className = "kvr-menu";
  menu.setAttribute("role", "menu");
  for (const [text, command] of items) {
    const item = element("div", ITEM_STYLE, text);
    item.setAttribute("role", "menuitem");
    item.addEventListener("mouseenter", () => (item.style.background = "#c0d8f0"));
    item.addEventListener("mouseleave", () => (item.style.background = ""));
    item.addEventListener("click", () => {
      closeMenu();
      command();
    });
    menu.append(item);
  }
  menu.style.left = `${x}px`;
  menu.style.top = `${y}px`;
  document.body.append(menu);
  openMenu = menu;
}

addEventListener("mousedown", (event) => {
  if (openMenu && !openMenu.contains(event.target)) closeMenu();
});
addEventListener("keydown", (event) => event.key === "Escape" && closeMenu());

// A modal box of the page with a caption, a body and buttons, closed by any of them.
export function showDialog(className, caption, body, buttons) {
  const dialog = element("dialog", DIALOG_STYLE);
  dialog.className = className;
  const footer = element("div", "padding:8px;text-align:center");
  for (const [text, action] of buttons) {
    const button = element("button", BUTTON_STYLE, text);
    button.addEventListener("click", () => {
      dialog.close();
      action?.();
    });
    footer.append(button);
  }
  dialog.append(element("div", CAPTION_STYLE, caption), body, footer);
  dialog.addEventListener("close", () => dialog.remove());
  document.body.append(dialog);
  dialog.showModal();
  return dialog;
}

export function download(bytes, name, type) {
  const url = URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
