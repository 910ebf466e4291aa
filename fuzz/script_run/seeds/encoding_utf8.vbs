WScript.Echo "µm", Len("µm")
