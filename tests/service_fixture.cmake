# The account-service fixture: a real HTTPS server on loopback for tests.
