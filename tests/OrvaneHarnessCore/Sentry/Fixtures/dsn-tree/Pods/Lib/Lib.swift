let dsn = "https://5555555555555555555555555555eeee@o2.ingest.sentry.io/902"
