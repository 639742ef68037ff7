# Start-up, socket server, service, driver contract and system helpers.
