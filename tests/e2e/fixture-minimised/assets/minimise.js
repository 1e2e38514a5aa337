shell.MinimiseWindow();
