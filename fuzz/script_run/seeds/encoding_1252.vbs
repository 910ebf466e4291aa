WScript.Echo "cafι", Len("ιό")
